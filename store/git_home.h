// Where a folder's git data lives, read from the files of its ".git" entry without starting git.
#pragma once

#include <string>

namespace vasp {

// gitDirOf is dir/.git, or, when that is a file whose trimmed text starts with "gitdir: " (a linked
// worktree or a submodule), the folder it names, a relative name taken from dir. This cannot fail.
std::string gitDirOf(const std::string& dir);

// gitHome is the common git folder of dir: the git folder joined with its "commondir" file when it has
// one (a linked worktree shares its repository's), otherwise the git folder itself. This cannot fail.
std::string gitHome(const std::string& dir);

// inRepo tells whether dir or a folder above it has a ".git" entry, so that git has a repository to
// work in there. It asks the file system only, never git. This cannot fail.
bool inRepo(const std::string& dir);

}  // namespace vasp
