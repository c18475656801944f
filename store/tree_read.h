// Reading one node of a file's outline (`page.html/body[1]/p[3]`): only the node's bytes are served.
#pragma once

#include <string_view>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// treeRead answers a GET or HEAD of a node path with the node's bytes, their blob id as ETag, with
// conditional requests and ranges, and returns true. A node that cannot be found answers 404 "404 page
// not found" (true). A path that names no node answers nothing and returns false.
bool treeRead(response& w, request& r, store& s, std::string_view path);

}  // namespace vasp
