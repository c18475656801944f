// Chats beside the work: merging what writers send into chat.json, settling a chat after each message
// (its number, title, last activity, pins and the questions still waiting), numbering chats within
// their folder, listing them, and telling the place's pages that a chat changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/chat_files.h"

namespace vasp {

// chatsLock is the chats lock of one chats folder, held for a whole read-modify-write of chat.json or
// chats.top: one mutex for the process, and an exclusive flock on the chats folder for other processes
// writing the same folder. Open it before reading what it protects; it is released when it goes.
class chatsLock {
 public:
  explicit chatsLock(const std::string& chats);
  ~chatsLock();
  chatsLock(const chatsLock&) = delete;
  chatsLock& operator=(const chatsLock&) = delete;

 private:
  int fd_ = -1;
};

// mergeChatMeta merges body, which must be a JSON object (else its parse error, or "chat.json must be
// a JSON object", is returned and nothing changes), into the chat.json of chat id under the chats
// lock: sent members replace stored ones and the rest stay, "number" and "id" are never taken from a
// writer, a stored "author" is never replaced, and "created" is set to now when there is none.
result<> mergeChatMeta(const std::string& chats, std::string_view id, std::string_view body);

// landChat settles chat id under the chats lock after one of its files changed: it gives the chat the
// next number when it has none, recomputes updated, pins and waiting from its messages, names it from
// its first question when it has no name, and writes chat.json. noSuchChat() when the chat has no
// readable chat.json; another error when numbering or writing failed.
result<chatMeta> landChat(const std::string& chats, std::string_view id);

// heardChat announces on the place whose stream key is key that chat id changed. This cannot fail.
void heardChat(std::string_view key, std::string_view id);

// topNumber is the largest number any chat.json in the folder holds (0 for none). This cannot fail.
int64_t topNumber(const std::string& chats);

// nextNumber gives the next chat number, one above both <chats>.top and topNumber, and records it in
// <chats>.top, which therefore never goes down: a deleted chat's number is never given again. The
// caller holds the chats lock. An error when the record cannot be written (the number is not given).
result<int64_t> nextNumber(const std::string& chats);

// listChats is every chat of the folder whose chat.json reads, newest activity first. Chats that were
// never settled are settled first, oldest created first, so numbers follow the order of creation.
std::vector<chatMeta> listChats(const std::string& chats);

// chatsOf is listChats with each chat's home and members set to the given ones.
std::vector<chatMeta> chatsOf(const std::string& chats, std::string_view home, const std::vector<std::string>& members);

// firstWords is text with every run of white space made one space and trimmed, cut to its first 80
// characters (code points) followed by "…" when longer. This cannot fail.
std::string firstWords(std::string_view text);

// signedBody signs a chat write for its author: a JSON object body gets "author" set to author (when
// there is one, replacing whatever the writer sent) and, for a message (any file but chat.json),
// "branch" set to branch when the body has none and branch is not empty. Any other body comes back
// unchanged. This cannot fail.
std::string signedBody(std::string_view body, std::string_view author, bool message, std::string_view branch);

}  // namespace vasp
