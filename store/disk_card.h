// The card of a folder on disk, read from git: its cloud address, branches, upstream and role, and the
// branch switch behind a disk store's head.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/entry.h"

namespace vasp {

// placeAddress is the owner and name a folder is known by; owner is "" for a folder of no account.
struct placeAddress {
  std::string owner;
  std::string name;
};

// addressAt reads the folder's "quorbel" remote: a URL under the cloud's base URL, OWNER/NAME with an
// optional ".git", gives owner and name. Otherwise a folder in a house belongs to the house's owner and
// any other folder to nobody, named by its base name. This cannot fail.
placeAddress addressAt(const std::string& root);

// roleOnDisk is the role a house gives the folder, or "own" for a folder in no house. This cannot fail.
std::string roleOnDisk(const std::string& root);

// keyOf is the place key OWNER/NAME@BRANCH, leaving out "OWNER/" without an owner and "@BRANCH"
// without a branch.
std::string keyOf(std::string_view owner, std::string_view name, std::string_view branch);

// localBranches gives one row per branch of the checkout at root (local ones and those of the quorbel
// remote, each once, in git's order), with name, branch, key, and local set for a branch the remote does
// not have. Names that are not valid name parts are left out. An unreadable repository gives none.
std::vector<treeEntry> localBranches(const std::string& root, const std::string& owner, const std::string& name);

// checkout switches the checkout at root to branch, creating it to track quorbel/BRANCH when it is not
// a local branch yet. A branch that cannot be checked out, or a name git would take for an option, is
// noSuchPath().
result<> checkout(const std::string& root, std::string_view branch);

// upstreamURL is the URL of the remote the current branch tracks ("origin" without one), or "". It is
// shown on the folder's card, so it comes without the user information a remote URL may carry.
std::string upstreamURL(const std::string& root);

// withoutUser is url with the user information of its authority ("user:token@") left out; text that
// is not a URL with an authority ("git@host:r.git", a folder) is returned as it is.
std::string withoutUser(std::string_view url);

}  // namespace vasp
