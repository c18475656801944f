// A folder's git state read straight from the files of its git folder, without starting git. Where
// the git folder is (gitDirOf) and its common folder (gitHome) come from the store's git_home.h.
#pragma once

#include <string>

#include "store/git_home.h"

namespace vasp {

// gitConf is the value of key in section of the repository's config ("" when absent or unreadable).
// A section is the bracketed text with inner white space collapsed, so [remote "quorbel"] is
// `remote "quorbel"`; the first matching line wins and names compare exactly. This cannot fail.
std::string gitConf(const std::string& dir, const std::string& section, const std::string& key);

// gitHead is the checked-out branch of dir, "HEAD" when detached, "" when HEAD cannot be read.
std::string gitHead(const std::string& dir);

// receiving is the path of the marker a received push leaves in dir's git folder, telling the keeper
// that the pushed commit wins over uncommitted changes.
std::string receiving(const std::string& dir);

}  // namespace vasp
