// Repositories on the cloud: each a real git repository with its head working tree, and one worktree
// folder per further branch. Creating, branching, switching the head, renaming and deleting, and the
// listings of an owner's repositories and of the public ones.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cloud/data_root.h"
#include "store/entry.h"

namespace vasp {

// The errors of renaming and making repositories, told apart by identity.
const error& invalidName();   // "invalid name"
const error& repoExistsErr();  // "repo already exists"

// gitRepo runs git with args against loc's repository (--git-dir of repoPath) and returns its output.
result<std::string> gitRepo(const repoLoc& loc, const std::vector<std::string>& args);

// repoExists tells whether the folder loc names (with its branch part) holds a .git entry.
bool repoExists(const repoLoc& loc);
// headBranch is the branch part of loc's name when it has one, otherwise the branch the repository's
// HEAD names; "main" when HEAD cannot be read or is detached.
std::string headBranch(const repoLoc& loc);

// createBareRepo makes the repository loc (a base name, not existing): the folder, git init -b main,
// configureRepo, quorbel.id (id when given, else a new one), the index, placesChanged. It returns the
// id. On failure nothing is left behind and the index is untouched.
result<std::string> createBareRepo(const repoLoc& loc, std::string_view id = "");
// configureRepo lets pushes reach the checked-out branch and update the working tree at dir.
result<> configureRepo(const std::string& dir);
// addBranch makes the branch folder NAME@BRANCH of loc as a worktree: of the branch when it exists,
// else of a new branch started from the head. noSuchPath() when the repository does not exist.
result<> addBranch(const repoLoc& loc);
// checkoutHead forces the head working tree to its head branch.
result<> checkoutHead(const repoLoc& loc);
// syncBranches brings the branch folders in line with the repository's branches (after pushes and
// head moves), announcing each folder that appeared, went or changed on the owner's stream.
void syncBranches(const repoLoc& loc);
// moveHead makes branch the one the head working tree shows; the old head gets a folder of its own.
// noSuchPath() when branch cannot be checked out.
result<> moveHead(const repoLoc& loc, std::string_view branch);
// renameRepo renames a repository (or a branch folder, keeping its branch) with all its branch
// folders, under its gate; the id stays. invalidName(), repoExistsErr(), noSuchPath() for a missing
// repository, or the folder rename's error with nothing changed.
result<> renameRepo(std::string_view owner, std::string_view from, std::string_view to);
// deleteRepo deletes a whole repository with its branch folders, or (NAME@BRANCH) one branch folder
// and its branch, under its gate. noSuchPath() when there is no such folder.
result<> deleteRepo(const repoLoc& loc);

// eachOwner calls f with every account folder name under the data root (names starting with "."
// excluded); eachRepo calls f with every repository folder name of owner, branch folders included.
void eachOwner(const std::function<void(const std::string&)>& f);
void eachRepo(std::string_view owner, const std::function<void(const std::string&)>& f);

// listReposIn is the shelf rows of owner's repositories that keep accepts (head folders only), newest
// folder first: name, key OWNER/NAME@HEAD, owner, dir, id, branch, live.
std::vector<treeEntry> listReposIn(std::string_view owner, const std::function<bool(const repoLoc&)>& keep);
// listPublicRepos is listReposIn over every owner, keeping the repositories everyone may see.
std::vector<treeEntry> listPublicRepos(std::string_view caller);

}  // namespace vasp
