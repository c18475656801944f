// Tree paths: the place-relative, "/"-separated paths every store operation takes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vasp {

// cleanTreePath trims leading and trailing "/" and returns the rest unchanged. It refuses with
// "bad path" an empty result, a newline or tab, and any ".." element. Inner "//" and "." elements are
// left for the rooted handle, which never lets a name leave the place.
result<std::string> cleanTreePath(std::string_view path);

}  // namespace vasp
