// Reading and writing chat files. Every write replaces a whole file through a temporary file and a
// rename, so a reader never sees half a chat.json.
#include "live/chat_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace vasp {

namespace {

constexpr std::string_view chatsPrefix = ".vasp/chats/";

// Every key that chatMeta::of reads itself; any other key of chat.json is copied into extra, and
// "id" being listed keeps it out of extra and so out of the file.
constexpr std::array<std::string_view, 13> metaNames = {"id",      "number", "state", "author", "name",
                                                        "created", "updated", "at",   "span",   "home",
                                                        "members", "pins",   "waiting"};

// integerOf reads a whole number of any JSON number form (1.7e12 included); anything else is 0.
int64_t integerOf(const boost::json::object& o, std::string_view k) {
  // Examples: 1.7e12 gives 1700000000000, 2.5 gives 0, the string "12" gives 0, and a uint64 above
  // INT64_MAX gives 0; the 9.2e18 bound keeps the double-to-int64 cast inside range.
  auto* v = o.if_contains(k);
  if (!v) return 0;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return v->as_uint64() > uint64_t(INT64_MAX) ? 0 : int64_t(v->as_uint64());
  if (v->is_double()) {
    double d = v->as_double();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return int64_t(d);
  }
  return 0;
}

std::vector<chatMessage> messagesOf(const boost::json::object& o, std::string_view k) {
  std::vector<chatMessage> out;
  auto* v = o.if_contains(k);
  // A missing or non-array member gives no messages; array elements that are not objects are
  // skipped.
  if (!v || !v->is_array()) return out;
  for (auto& m : v->as_array())
    if (m.is_object()) out.push_back(chatMessage::of(m.as_object()));
  return out;
}

std::optional<boost::json::object> objectIn(const std::string& path) {
  auto text = readSmall(path);
  if (!text) return std::nullopt;
  auto v = parseJSON(*text);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(v->as_object());
}

std::string chatFolder(const std::string& chats, std::string_view id) {
  std::string out = chats;
  out += '/';
  out += id;
  return out;
}

}  // namespace

// i starts at 1 so a leading "/" never makes an empty prefix; for "a/b/c" it makes "a", "a/b",
// then "a/b/c", and a folder that already exists is passed over.
result<> keepFolder(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      return fail("make folder " + part + ": " + std::strerror(errno));
  }
  return {};
}

namespace {

// Loops because write may take fewer bytes than asked; EINTR retries, and a zero-byte write fails
// rather than loop forever.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

void chatMessage::writeJSON(jsonWriter& w) const {
  // id, author, text and ts are always written; role, at, quote and branch only when not empty.
  w.object().field("id", id).field("author", author).omitEmpty("role", role).field("text", text).field("ts", ts);
  w.omitEmpty("at", at).omitEmpty("quote", quote).omitEmpty("branch", branch).end();
}

chatMessage chatMessage::of(const boost::json::object& o) {
  chatMessage m;
  m.id = textOf(o, "id");
  m.author = textOf(o, "author");
  m.role = textOf(o, "role");
  m.text = textOf(o, "text");
  m.ts = integerOf(o, "ts");
  m.at = textOf(o, "at");
  m.quote = textOf(o, "quote");
  m.branch = textOf(o, "branch");
  return m;
}

void chatMeta::writeMembers(jsonWriter& w) const {
  // state and created are always written, the other known members only when not empty.
  w.omitEmpty("number", number).field("state", state).omitEmpty("author", author);
  w.omitEmpty("name", name).field("created", created).omitEmpty("updated", updated).omitEmpty("at", at);
  w.omitEmpty("span", span).omitEmpty("home", home).omitEmpty("members", members);
  w.omitEmpty("pins", pins).omitEmpty("waiting", waiting);
  std::vector<const boost::json::key_value_pair*> rest;
  for (auto& kv : extra) rest.push_back(&kv);
  // Unknown members are written after the known ones, sorted by key, so the same chat always
  // serializes to the same bytes whatever order extra holds.
  std::sort(rest.begin(), rest.end(), [](auto a, auto b) { return a->key() < b->key(); });
  for (auto* kv : rest) w.field(kv->key(), kv->value());
}

void chatMeta::writeFile(jsonWriter& w) const {
  w.object();
  writeMembers(w);
  w.end();
}

void chatMeta::writeJSON(jsonWriter& w) const {
  w.object().field("id", id);
  writeMembers(w);
  w.end();
}

chatMeta chatMeta::of(const boost::json::object& o) {
  chatMeta c;
  c.id = textOf(o, "id");
  c.number = integerOf(o, "number");
  c.state = textOf(o, "state");
  c.author = textOf(o, "author");
  c.name = textOf(o, "name");
  c.created = integerOf(o, "created");
  c.updated = integerOf(o, "updated");
  c.at = integerOf(o, "at");
  c.span = integerOf(o, "span");
  c.home = textOf(o, "home");
  c.members = stringsOf(o, "members");
  c.pins = messagesOf(o, "pins");
  c.waiting = messagesOf(o, "waiting");
  for (auto& kv : o)
    if (std::find(metaNames.begin(), metaNames.end(), kv.key()) == metaNames.end()) c.extra.emplace(kv.key(), kv.value());
  return c;
}

const error& noSuchChat() {
  // Built once, on the first call, and the same object is returned every time.
  static const error e("no such chat");
  return e;
}

// ".vasp/chats/abc/m1.json" gives id "abc" and file "m1.json"; ".vasp/chats/abc" and
// ".vasp/chats//x" give none; ".vasp/chats/abc/" gives an empty file name.
std::optional<chatPath> chatFile(std::string_view path) {
  if (!path.starts_with(chatsPrefix)) return std::nullopt;
  std::string_view rest = path.substr(chatsPrefix.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return chatPath{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

bool chatShare(std::string_view path) {
  if (!path.starts_with(".vasp/")) return false;
  // 6 is the length of ".vasp/"; "chatsx" is rejected because only "chats" itself or "chats/"
  // followed by more counts.
  std::string_view rest = path.substr(6);
  return rest == "chats" || rest.starts_with("chats/");
}

bool validChatID(std::string_view id) {
  // These rules keep the id a single path component directly under the chats folder.
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::optional<std::string> readSmall(const std::string& path) {
  // O_NONBLOCK keeps opening a FIFO from blocking; fstat then turns away anything that is not a
  // regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text;
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // A read error leaves out empty, so a partly read file yields none; an empty file yields an
      // empty string.
      if (n < 0) break;
      if (n == 0) {
        out = std::move(text);
        break;
      }
      text.append(buf, size_t(n));
    }
  }
  ::close(fd);
  return out;
}

result<> keepFile(const std::string& path, std::string_view bytes) {
  size_t slash = path.rfind('/');
  // A path without "/" writes into "."; for a path such as "/x" the folder part is empty, so no
  // folders are made.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (slash != std::string::npos && slash > 0)
    if (auto made = keepFolder(dir); !made) return made;
  std::string temp = dir + "/.chat-keep-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail("keep " + path + ": " + std::strerror(errno));
  // The data is flushed to disk before the rename, so the new name never points at unwritten
  // bytes; close is checked as well because it can report a failed write.
  bool ok = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    // errno is saved first because unlink can overwrite it.
    int err = errno;
    ::unlink(temp.c_str());
    return fail("keep " + path + ": " + std::strerror(err));
  }
  return {};
}

std::optional<chatMeta> readChatMeta(const std::string& chats, std::string_view id) {
  if (!validChatID(id)) return std::nullopt;
  auto o = objectIn(chatFolder(chats, id) + "/chat.json");
  if (!o) return std::nullopt;
  chatMeta meta = chatMeta::of(*o);
  // The folder name wins over any id stored in the file.
  meta.id = id;
  return meta;
}

result<> writeChatMeta(const std::string& chats, std::string_view id, const chatMeta& meta) {
  if (!validChatID(id)) return fail(noSuchChat());
  std::string body;
  jsonWriter w(body);
  meta.writeFile(w);
  w.finish();
  return keepFile(chatFolder(chats, id) + "/chat.json", body);
}

std::vector<chatMessage> readChatMessages(const std::string& chats, std::string_view id) {
  std::vector<chatMessage> out;
  if (!validChatID(id)) return out;
  std::string folder = chatFolder(chats, id);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (auto* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // chat.json is metadata, so every other .json name is taken as a message.
    if (n.ends_with(".json") && n != "chat.json") names.emplace_back(n);
  }
  ::closedir(d);
  // Names sort byte by byte; they come out in time order only as far as they are named that way.
  std::sort(names.begin(), names.end());
  for (auto& n : names)
    if (auto o = objectIn(folder + "/" + n)) out.push_back(chatMessage::of(*o));
  return out;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::optional<chatMessage> lastSaid(const std::string& chats, std::string_view id) {
  auto messages = readChatMessages(chats, id);
  // Walks from the newest message back and skips answers and blank texts.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->role == "user" && !blank(it->text)) return std::move(*it);
  return std::nullopt;
}

}  // namespace vasp
