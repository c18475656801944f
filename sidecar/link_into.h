// Linking a folder that lives elsewhere on this machine into a house, so the house shows it as one of
// its own.
#pragma once

#include <string>

#include "base/error.h"

namespace vasp {

// linkInto makes a symbolic link in folder to target (its links resolved) and returns the link's path.
// A link in folder that resolves to the same place already is returned instead, and nothing is made.
// A new link takes the first free name for target's last path element (freeName). A target that does
// not resolve, a folder that cannot be listed and a link that cannot be made are errors.
result<std::string> linkInto(const std::string& folder, const std::string& target);

// linkIntoHouse is linkInto the house folder of owner.
result<std::string> linkIntoHouse(const std::string& owner, const std::string& target);

}  // namespace vasp
