// What a write reads from its request: a file's new content within the place's storage room, and the
// destination of a move.
#pragma once

#include <optional>
#include <string>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// noRoom is the error of a write to a place that has no storage room left; compare by identity.
const error& noRoom();

// treeBody reads the whole body of a file PUT. When the store's room is 0 nothing is read and the
// error is noRoom(); a positive room limits the body to that many bytes and a longer body is noRoom()
// too; a negative room means no limit.
result<std::string> treeBody(request& r, store& s);

// moveDest reads the destination of a MOVE: at most 4096 bytes of body, trimmed of white space and
// cleaned. A destination that cannot be read, fails cleaning or lies inside git metadata is answered
// 400 "bad destination" and gives none.
std::optional<std::string> moveDest(response& w, request& r);

// readSmallBody reads at most limit bytes of the body (the rest is left unread) and trims white space
// at both ends; an error when the body cannot be read.
result<std::string> readSmallBody(request& r, size_t limit);

}  // namespace vasp
