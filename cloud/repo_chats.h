// Chats of repositories on the cloud: a repository's chat list with its members, the caught-up record
// each person keeps per repository, and announcing a chat change on every place that shows it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "cloud/data_root.h"
#include "live/chat_files.h"

namespace vasp {

// chatsDir is the chats folder of loc's repository (inside its common git folder).
std::string chatsDir(const repoLoc& loc);
// membersOf is the names on loc's repository list with level view or above (not *).
std::vector<std::string> membersOf(const repoLoc& loc);
// repoChatList is loc's chats with home the place key and members membersOf.
std::vector<chatMeta> repoChatList(const repoLoc& loc);

// editWoke applies change to user's caught-up record of loc (chat id -> ts) under the woke lock and
// writes it back when change reports a modification.
result<> editWoke(const repoLoc& loc, std::string_view user, const std::function<bool(boost::json::object&)>& change);
// caughtUp raises user's record of every chat of loc to its newest person's message.
void caughtUp(const repoLoc& loc, std::string_view user);

// plugCloudChats makes a chat change in a repository folder announce itself on the repository, on each
// of its branch places and on the owner's account, and leaves other places as they were. Call it at
// start-up after plugChats.
void plugCloudChats();

}  // namespace vasp
