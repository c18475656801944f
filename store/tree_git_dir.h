// The git folder behind a place's tree, where blobs a later woven edit may name are kept.
#pragma once

#include <string>

#include "store/store.h"

namespace vasp {

// gitDirOf asks the store's git for the absolute git folder of the place; "" when the place has no git
// (its writes then replace instead of weaving). This cannot fail.
std::string gitDirOf(store& s);

}  // namespace vasp
