// Chat files: a folder per chat inside the repository's chats folder, its chat.json holding the chat's
// metadata and every other *.json one message. These functions take the chats folder as a plain path
// on disk (the caller finds it beneath the git folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "base/error.h"
#include "base/json.h"

namespace vasp {

// chatMessage is one message file.
struct chatMessage {
  std::string id;
  std::string author;
  std::string role;  // "user" for a person; anything else answers
  std::string text;
  int64_t ts = 0;      // milliseconds since the epoch
  std::string at;      // where it points: a path, "file/node" or a URL
  std::string quote;   // the exact text pointed at
  std::string branch;  // the branch it was said on

  void writeJSON(jsonWriter& w) const;
  // of reads a message from its JSON object; members of the wrong type read as empty.
  static chatMessage of(const boost::json::object& o);
};

// chatMeta is a chat's chat.json, with what is derived from its messages.
struct chatMeta {
  std::string id;  // the chat folder's name; never stored in the file
  int64_t number = 0;
  std::string state;
  std::string author;
  std::string name;
  int64_t created = 0;
  int64_t updated = 0;
  int64_t at = 0;
  int64_t span = 0;
  std::string home;
  std::vector<std::string> members;
  std::vector<chatMessage> pins;
  std::vector<chatMessage> waiting;
  // extra keeps members this program does not know, so that rewriting the file never loses what a
  // client stored in it.
  boost::json::object extra;

  // writeJSON writes the chat as lists show it, id first.
  void writeJSON(jsonWriter& w) const;
  // writeFile writes the chat as chat.json holds it: without the id.
  void writeFile(jsonWriter& w) const;
  // of reads a chat from its JSON object; known members of the wrong type read as empty.
  static chatMeta of(const boost::json::object& o);

 private:
  void writeMembers(jsonWriter& w) const;
};

// noSuchChat is the one error for a chat whose chat.json is missing or unreadable.
const error& noSuchChat();

// chatPath is a place path inside a chat: the chat id and the file name inside its folder.
struct chatPath {
  std::string id, file;
};

// chatFile splits a place path ".vasp/chats/ID/FILE"; none when the prefix, a non-empty id or the "/"
// after it is missing.
std::optional<chatPath> chatFile(std::string_view path);

// chatShare tells whether a place path that begins ".vasp/" is "chats" or lies under "chats/" after it.
bool chatShare(std::string_view path);

// validChatID tells whether id can name a chat folder: not empty, not "." or "..", no "/" and no NUL.
bool validChatID(std::string_view id);

// readChatMeta reads the chat.json of chat id; none when it is missing or not a JSON object. The id
// comes from the folder name, whatever the file says.
std::optional<chatMeta> readChatMeta(const std::string& chats, std::string_view id);

// writeChatMeta replaces the chat.json of chat id (mode 0644, atomically), creating its folder.
result<> writeChatMeta(const std::string& chats, std::string_view id, const chatMeta& meta);

// readChatMessages is every message of chat id in file-name order (so in time order); files that
// cannot be read or are not JSON objects are skipped. This cannot fail.
std::vector<chatMessage> readChatMessages(const std::string& chats, std::string_view id);

// lastSaid is the newest person's message of chat id whose text is not blank; none when there is none.
std::optional<chatMessage> lastSaid(const std::string& chats, std::string_view id);

// blank tells whether text holds nothing but white space.
bool blank(std::string_view text);

// keepFile replaces the file at path with bytes (mode 0644): a temporary file made exclusively in the
// same folder, then a rename, so readers see the old file or the new one. Missing folders are made
// (0755). No temporary file is left behind by a call that returns.
result<> keepFile(const std::string& path, std::string_view bytes);

// keepFolder makes the folder at path and its missing parents (0755); existing ones are fine.
result<> keepFolder(const std::string& path);

// readSmall reads a whole regular file; none when it is missing, not a regular file or unreadable.
std::optional<std::string> readSmall(const std::string& path);

}  // namespace vasp
