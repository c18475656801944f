// Sites: a request whose Host is a live domain is answered with the pages of the repository branch
// the domain serves, and its page views are counted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "cloud/data_root.h"

namespace vasp {

// siteFor is the branch folder (OWNER and NAME@BRANCH) the domain of host (any port taken off, any
// case) serves; nullopt when the host is no live domain.
std::optional<repoLoc> siteFor(std::string_view host);

// serveSite answers r when its Host is a live domain and tells whether it did: GET and HEAD of the
// branch's files as a site ("/about" finds about.html, a folder its index.html, a miss the site's
// 404.html), never its git or metadata folders; other methods 405. A GET of a page counts as a view
// of the site. This cannot fail.
bool serveSite(response& w, request& r);

}  // namespace vasp
