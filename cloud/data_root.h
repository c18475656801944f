// The cloud's data root: the one folder every account and repository lives under, laid out as
// ROOT/OWNER/ (an account), ROOT/OWNER/NAME/ (a repository's head working tree, its git folder inside)
// and ROOT/OWNER/NAME@BRANCH/ (a worktree of one more branch), with the account files in ROOT/.users/
// and invitations in ROOT/.invites/.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace vasp {

// repoLoc names a repository, or one of its branch folders when name is NAME@BRANCH. An account
// itself is the location with an empty name.
struct repoLoc {
  std::string owner, name;
  // key is OWNER/NAME, the form used in events, invitations and the activity log.
  std::string key() const { return owner + "/" + name; }
  // base is the location of the repository itself (NAME without its branch part).
  repoLoc base() const;
  auto operator<=>(const repoLoc&) const = default;
};

// setDataRoot makes dir (an absolute folder, made when missing) the data root. Call it at start-up,
// before anything else of the cloud is used; it is read without a lock afterwards.
void setDataRoot(std::string dir);
// dataRoot is the data root, the working directory when none was set. This cannot fail.
const std::string& dataRoot();

// ownerDir is ROOT/OWNER; repoDir is ROOT/OWNER/NAME (NAME with its branch part, if any). Neither
// checks the names: callers pass names that passed validation or came from the disk.
std::string ownerDir(std::string_view owner);
std::string repoDir(const repoLoc& loc);
// repoPath is the repository's git folder ROOT/OWNER/BASE/.git, whatever branch the name carries.
std::string repoPath(const repoLoc& loc);
// usersDir is ROOT/.users, invitesDir ROOT/.invites.
std::string usersDir();
std::string invitesDir();

}  // namespace vasp
