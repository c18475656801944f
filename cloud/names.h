// Which names may name an account, a repository or a branch. Every name from outside is checked
// here before it touches the disk, so no name can reach outside the data root or another's folder.
#pragma once

#include <string_view>

namespace vasp {

// The longest account name, and the longest repository or branch name part, in bytes.
inline constexpr size_t maxAccountName = 64, maxNamePart = 100;

// validAccountName: 1 to 64 ASCII letters, digits, "-" and "_", not starting with "-", and not a name
// the service keeps for itself or the platform reserves (device names such as "con" or "nul", whatever
// their case). No "." either: the account files NAME.email, NAME.admin ... must never be another
// account's NAME.
bool validAccountName(std::string_view name);

// validRepoName: the part before the first "@" is a valid name part (validNamePart), and so is the
// branch after it when there is an "@". Parts also refuse control characters, the characters member
// lines, word keys and Windows file names give meaning to (: * ? " < > | ~ %), names starting with "-"
// (git would read them as options), names ending in "." or
// " ", platform device names, and parts longer than 100 bytes.
bool validRepoName(std::string_view name);
// validCloudPart is the test validRepoName applies to each part.
bool validCloudPart(std::string_view part);

// foldName is name in lower case: two names that fold alike would share one folder on a file system
// that ignores case, so a new account or repository may not take a name that folds like an existing one.
std::string foldName(std::string_view name);

}  // namespace vasp
