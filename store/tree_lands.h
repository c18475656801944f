// Where a move lands: the destination itself when its name is free, otherwise the first free name beside
// it ("notes 2.md", "notes 3.md", a place's "name-2"), so a move never replaces what is there.
#pragma once

#include <string>
#include <string_view>

#include "store/store.h"

namespace vasp {

// landsAt is the path a move of from onto dest lands on. A name is taken when a row of dest's folder has
// it, ignoring letter case, unless that row is from itself (so a change of letter case only moves onto
// itself). A folder that cannot be listed takes no name. This cannot fail.
std::string landsAt(store& s, std::string_view dest, std::string_view from);

}  // namespace vasp
