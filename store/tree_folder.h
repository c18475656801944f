// Listing a folder of a place as one JSON answer (its card when it heads a place, then its rows), or a
// file's outline when the path reaches into a file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"
#include "live/presence.h"
#include "store/store.h"

namespace vasp {

// placeURLOf gives the URL a row standing for another place opens with the request's access key; "" when
// that place is not known.
using placeURLOf = std::function<std::string(std::string_view address, std::string_view key)>;

// treeFolder answers a GET of a folder path that wants JSON. A path reaching into a file answers
// {"rows": the outline level} (404 "no such path" for steps that match nothing). Otherwise the folder's
// rows are enriched with change summaries, covers and views, place rows get their URL from urlOf (when
// the request carries a key and urlOf is set), every row gets who is inside it, and the place's card
// (with tabs as who is here) heads the answer at the top of a place and everywhere on a shelf. A folder
// that cannot be listed answers 404 "404 page not found". This cannot fail.
void treeFolder(response& w, request& r, store& s, std::string_view path, const std::vector<tab>& tabs,
                const placeURLOf& urlOf = {});

// tabTexts is each tab written as one JSON object, the form rows and cards hold them in.
std::vector<std::string> tabTexts(const std::vector<tab>& tabs);

}  // namespace vasp
