// The answer to every successful write: the row the write left behind, so a client learns where a move
// or a new folder landed.
#pragma once

#include <optional>
#include <string_view>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// rowAt is the row of path in its folder's listing; none when the folder cannot be listed or has no row
// of that name. This cannot fail.
std::optional<treeEntry> rowAt(store& s, std::string_view path);

// there answers the row of path as JSON when the request wants JSON and the row is found, otherwise
// status 204 with no body. This cannot fail.
void there(response& w, const request& r, store& s, std::string_view path);

}  // namespace vasp
