// Which names may stand as one part of a place's name or branch.
#pragma once

#include <string_view>

namespace vasp {

// validNamePart is true for a non-empty name without "/", "\", "@" or space that does not start with
// "." and does not hold "..".
bool validNamePart(std::string_view part);

}  // namespace vasp
