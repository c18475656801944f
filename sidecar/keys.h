// Local folder keys: the stable identity under which a git checkout on this machine is known to the
// server for the life of the process.
#pragma once

#include <string>

namespace vasp {

// localKey returns the key of folder: the one it was given before in this process, else idOf(folder),
// remembered from now on. Safe from many threads; this cannot fail.
std::string localKey(const std::string& folder);

// localFolder returns the folder a key was given to by localKey, or "" when none was.
std::string localFolder(const std::string& key);

// idOf returns the checkout's quorbel.id, read straight from its git configuration without running
// git, or a fresh random identity when the folder has none (not written anywhere). This cannot fail.
std::string idOf(const std::string& folder);

}  // namespace vasp
