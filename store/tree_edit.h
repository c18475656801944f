// How a write travels from a request to a place's store: PUT of a file (woven against the version the
// writer read) or of a folder, MOVE to a free name beside the destination, and DELETE.
#pragma once

#include <string_view>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// treeEdit answers a PUT, MOVE or DELETE of path in s, after the caller checked the right to write.
// A PUT of a name holding a backslash is refused with 400 "bad path".
// folder is true when the request URL ended with "/"; stream is the place's event stream, where a move
// is announced as "moved" with `from` and `to`. Success answers the landed row (JSON) or 204; failures
// answer the plain-text errors of the write (404 "404 page not found", 400 "bad path" or
// "bad destination", 402 "storage limit reached", 405, 409 "could not move", 500 "could not delete" or
// "could not keep"). This cannot fail otherwise.
void treeEdit(response& w, request& r, store& s, std::string_view stream, std::string_view path, bool folder);

// isIdentity tells whether text is a 36-character identity: hexadecimal digits with "-" at positions 8,
// 13, 18 and 23.
bool isIdentity(std::string_view text);

}  // namespace vasp
