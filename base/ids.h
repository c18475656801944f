// Random identities: the repository identity that names a folder for its whole life, whatever it is
// renamed to, and the chat and message identities made the same way.
#pragma once

#include <string>

namespace vasp {

// newRepoID returns 16 fresh random bytes in version-4 UUID form: 36 lower-case characters, groups of
// 8, 4, 4, 4 and 12 joined by "-". It cannot fail: without a working random source the process ends,
// since an identity that might repeat would join two folders' histories.
std::string newRepoID();

}  // namespace vasp
