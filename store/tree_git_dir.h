// The git folder behind a place's tree, where the bases a later woven edit may name are kept.
#pragma once

#include <string>

#include "store/store.h"

namespace vasp {

// gitDirOf asks the store's git for the absolute git folder of the place; "" when the place has no git
// (the bases of its woven edits are then held by the server). This cannot fail.
std::string gitDirOf(store& s);

}  // namespace vasp
