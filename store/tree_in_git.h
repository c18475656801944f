// Paths inside git metadata, which no place ever reads, writes or moves anything into.
#pragma once

#include <string_view>

namespace vasp {

// inGit tells whether a cleaned tree path is ".git", starts with ".git/", ends with "/.git" or holds
// "/.git/". This cannot fail.
bool inGit(std::string_view path);

}  // namespace vasp
