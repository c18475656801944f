// The note a rename leaves in the owner's folder while it moves folders (".rename-OLD" holding NEW),
// so that a crash in the middle leaves a state start-up finishes instead of half a repository.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vasp {

result<> noteRename(std::string_view owner, std::string_view from, std::string_view to);
void doneRename(std::string_view owner, std::string_view from);

// finishRenames completes every rename whose note is still there: the head folder and every branch
// folder move to the new name, the worktree links are repaired, and the note goes. This cannot fail.
void finishRenames();

// moveBranchFolders renames every folder FROM@B of owner to TO@B and repairs their worktree links;
// it returns the branches moved.
std::vector<std::string> moveBranchFolders(std::string_view owner, std::string_view from, std::string_view to);

}  // namespace vasp
