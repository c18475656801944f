// Repository identities: the random id kept in each repository's git configuration as quorbel.id,
// which survives renames, and the in-memory index between ids and locations, rebuilt from the disk at
// start-up so that a restarted cloud resolves every repository URL it resolved before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloud/data_root.h"

namespace vasp {

// writeRepoID stores id as quorbel.id in the configuration of the repository whose folder is dir.
result<> writeRepoID(const std::string& dir, std::string_view id);
// readRepoID is the quorbel.id of the repository at dir, read from its configuration file without
// starting git; "" when there is none.
std::string readRepoID(const std::string& dir);

// idSet records that id names loc (a base name); an empty id is ignored. When id was recorded for
// another location, that location loses it.
void idSet(std::string_view id, const repoLoc& loc);
// idDel forgets id and its location.
void idDel(std::string_view id);
// locByID is the location of id; for ID@BRANCH, the branch folder NAME@BRANCH, which must exist.
std::optional<repoLoc> locByID(std::string_view id);
// idByLoc is the id of OWNER/NAME; a name whose branch part names the head drops it first, and any
// other branch part is appended as ID@BRANCH when that branch folder exists.
std::optional<std::string> idByLoc(std::string_view owner, std::string_view name);

// indexRepos empties the index and fills it from the quorbel.id of every repository under the data
// root, giving a repository without one a fresh id. It first finishes any rename a crash interrupted.
// It returns how many repositories it indexed. This cannot fail: unreadable folders are skipped.
size_t indexRepos();

}  // namespace vasp
