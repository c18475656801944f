// Names of folders in a house: what a name becomes on disk, and the first one not yet taken.
#pragma once

#include <string>
#include <string_view>

namespace vasp {

// houseName makes name fit as one folder name: "/", "\", "@" and spaces become "-", then "-" and "."
// are trimmed from both ends; "Folder" when nothing is left. "@team docs/" gives "team-docs".
std::string houseName(std::string_view name);

// freeName returns the full path of the first of dir/N, dir/N-2, dir/N-3, … (N = houseName(name)) that
// does not exist, a dangling link counting as taken. This cannot fail.
std::string freeName(const std::string& dir, std::string_view name);

}  // namespace vasp
