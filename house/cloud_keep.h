// Keepers for the cloud's repository folders: each working folder the identity index knows is kept as
// a worktree (committed as its last writer), gated by its repository's lock.
#pragma once

#include <string>

namespace vasp {

// keepCloudRepos plugs the cloud's repositories into the keepers: their folders by id, their gates, the
// worktree kind, and the notes and settles the cloud's stores ask for. mailDomain goes after "@" in the
// addresses of commits. Call it once at start-up, after startKeepers.
void keepCloudRepos(const std::string& mailDomain);

}  // namespace vasp
