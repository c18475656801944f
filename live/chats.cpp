// Chat writes, numbers and lists. The chats lock covers every read-modify-write of chat.json and
// chats.top, so two messages landing at once can neither take the same number nor undo each other.
#include "live/chats.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>

#include "live/events.h"

namespace vasp {

namespace {

// The mutex is allocated once and never freed, so it stays usable even while static objects are
// being destroyed at exit.
std::mutex& chatsMu() {
  static auto* m = new std::mutex;
  return *m;
}

// Wall-clock milliseconds since the Unix epoch; this is the stamp that mergeChatMeta gives a chat
// as its "created".
int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// chatIDs is the name of every chat folder, in byte order.
std::vector<std::string> chatIDs(const std::string& chats) {
  std::vector<std::string> out;
  DIR* d = ::opendir(chats.c_str());
  if (!d) return out;
  while (auto* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (!validChatID(n)) continue;
    struct stat st;
    // fstatat with AT_SYMLINK_NOFOLLOW looks at the entry itself, so a symlink is never counted as
    // a chat folder, even when it points at one.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) out.emplace_back(n);
  }
  ::closedir(d);
  // readdir gives no fixed order, so sorting here makes every caller see chats in the same order.
  std::sort(out.begin(), out.end());
  return out;
}

// decode reads one UTF-8 code point at s[i] into c and gives its length; a byte that does not start a
// well-formed sequence counts as one character on its own.
size_t decode(std::string_view s, size_t i, char32_t& c) {
  unsigned char lead = s[i];
  // The lead byte gives the sequence length. A byte from 0x80 to 0xBF is a stray continuation, so
  // n is 0 and it becomes U+FFFD of length 1.
  size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 1 || n == 0 || i + n > s.size()) {
    c = n == 1 ? lead : 0xFFFD;
    return 1;
  }
  // Masking by 0x7F >> n keeps the payload bits of the lead. For "é" (0xC3 0xA9), n is 2, so c =
  // 0xC3 & 0x1F = 0x03, and then (0x03 << 6) | 0x29 = 0xE9.
  c = lead & (0x7F >> n);
  for (size_t k = 1; k < n; k++) {
    unsigned char b = s[i + k];
    if ((b & 0xC0) != 0x80) {
      c = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  return n;
}

// These are the code points that have the Unicode White_Space property: tab through carriage
// return, space, NEL, no-break space and the other Unicode spaces and separators.
bool space(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

chatsLock::chatsLock(const std::string& chats) {
  // The process mutex is taken before the flock, so threads of this process queue on the mutex. If
  // the folder cannot be opened, the mutex is the only guard and the lock goes on without a file
  // lock.
  chatsMu().lock();
  fd_ = ::open(chats.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0)
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Closing the descriptor drops the flock. The mutex is released last, in the reverse order of
// taking them.
chatsLock::~chatsLock() {
  if (fd_ >= 0) ::close(fd_);
  chatsMu().unlock();
}

result<> mergeChatMeta(const std::string& chats, std::string_view id, std::string_view body) {
  auto sent = parseJSON(body);
  if (!sent) return fail(sent.error());
  if (!sent->is_object()) return fail("chat.json must be a JSON object");
  if (!validChatID(id)) return fail(noSuchChat());
  auto& in = sent->as_object();
  // A sent "number" is dropped before merging, so a writer can never choose or reset a chat's
  // number.
  in.erase("number");
  std::string file = chats + "/" + std::string(id) + "/chat.json";
  // The folder is made before the lock is taken, so the lock always has its folder to hold.
  if (auto made = keepFolder(chats + "/" + std::string(id)); !made) return made;
  chatsLock lock(chats);
  boost::json::object merged;
  if (auto text = readSmall(file))
    if (auto old = parseJSON(*text); old && old->is_object()) merged = std::move(old->as_object());
  std::optional<boost::json::value> author;
  if (auto* a = merged.if_contains("author")) author = *a;
  for (auto& kv : in) merged[kv.key()] = kv.value();
  // A stored author is put back over whatever was sent. When nothing was stored, the sent author
  // stands.
  if (author) merged["author"] = *author;
  if (auto* c = merged.if_contains("created"); !c || !c->is_number()) merged["created"] = nowMillis();
  merged.erase("id");
  return writeChatMeta(chats, id, chatMeta::of(merged));
}

result<chatMeta> landChat(const std::string& chats, std::string_view id) {
  chatsLock lock(chats);
  auto meta = readChatMeta(chats, id);
  if (!meta) return fail(noSuchChat());
  // Number 0 means the chat was never numbered. The lock taken above keeps nextNumber's read and
  // write atomic with this chat's write.
  if (meta->number == 0) {
    auto n = nextNumber(chats);
    if (!n) return fail(n.error());
    meta->number = *n;
  }
  meta->updated = meta->created;
  meta->pins.clear();
  meta->waiting.clear();
  std::optional<std::string> question;
  // Pins and the latest timestamp come from every message, blank or not. Waiting holds the
  // non-blank user messages since the last message of any other role. For user A, reply, user B,
  // user C, waiting is [B, C] and question is A.
  for (auto& m : readChatMessages(chats, id)) {
    meta->updated = std::max(meta->updated, m.ts);
    if (!m.at.empty()) meta->pins.push_back(m);
    if (m.role == "user") {
      if (blank(m.text)) continue;
      if (!question) question = m.text;
      meta->waiting.push_back(std::move(m));
    } else {
      meta->waiting.clear();
    }
  }
  if (meta->name.empty() && question) meta->name = firstWords(*question);
  if (auto written = writeChatMeta(chats, id, *meta); !written) return fail(written.error());
  return std::move(*meta);
}

void heardChat(std::string_view key, std::string_view id) {
  emit(key, "chat", {{"chat", std::string(id)}});
}

int64_t topNumber(const std::string& chats) {
  int64_t top = 0;
  for (auto& id : chatIDs(chats))
    if (auto meta = readChatMeta(chats, id)) top = std::max(top, meta->number);
  return top;
}

result<int64_t> nextNumber(const std::string& chats) {
  int64_t recorded = 0;
  if (auto text = readSmall(chats + ".top")) {
    std::string_view t = *text;
    // Surrounding white space is trimmed, so "7\n" reads as 7. Text that is empty, all blank or
    // not a whole integer leaves recorded at 0, and the folder's own numbers decide.
    size_t a = t.find_first_not_of(" \t\r\n");
    size_t b = t.find_last_not_of(" \t\r\n");
    if (a != std::string_view::npos) {
      t = t.substr(a, b - a + 1);
      int64_t n = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (ec == std::errc() && end == t.data() + t.size()) recorded = n;
    }
  }
  // With .top at 7 and the highest chat at 5, the result is 8, and "8" is written back before it
  // is returned.
  int64_t n = std::max(recorded, topNumber(chats)) + 1;
  if (auto kept = keepFile(chats + ".top", std::to_string(n)); !kept) return fail(kept.error());
  return n;
}

std::vector<chatMeta> listChats(const std::string& chats) {
  std::vector<chatMeta> all;
  for (auto& id : chatIDs(chats))
    if (auto meta = readChatMeta(chats, id)) all.push_back(std::move(*meta));
  // The sort is stable, so chats created in the same millisecond keep the byte order of their ids
  // from chatIDs.
  std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.created < b.created; });
  for (auto& meta : all)
    if (meta.number == 0 || meta.updated == 0)
      if (auto landed = landChat(chats, meta.id)) meta = std::move(*landed);
  std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.updated > b.updated; });
  return all;
}

std::vector<chatMeta> chatsOf(const std::string& chats, std::string_view home, const std::vector<std::string>& members) {
  auto all = listChats(chats);
  for (auto& meta : all) {
    // Home and members are set only on the returned copies; nothing is written to chat.json.
    meta.home = home;
    meta.members = members;
  }
  return all;
}

std::string firstWords(std::string_view text) {
  std::string out;
  size_t chars = 0;
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode(text, i, c);
    if (space(c)) {
      // A gap is only noted once something has been written, which drops leading space. A trailing
      // gap is never followed by a character, so it is dropped too.
      gap = !out.empty();
    } else {
      if (gap) {
        // The joining space counts as one character. chars reaching 81 means the text was longer
        // than 80, which is what adds the "…" below.
        if (++chars > 80) break;
        out += ' ';
        gap = false;
      }
      if (++chars > 80) break;
      // The original bytes are copied, so an invalid byte that decoded as U+FFFD is kept as it
      // was, not replaced.
      out.append(text.substr(i, n));
    }
    i += n;
  }
  if (chars <= 80) return out;
  return out + "…";
}

std::string signedBody(std::string_view body, std::string_view author, bool message, std::string_view branch) {
  auto v = parseJSON(body);
  // A body that does not parse, or is not an object, is returned byte for byte as it came.
  if (!v || !v->is_object()) return std::string(body);
  auto& o = v->as_object();
  if (!author.empty()) o["author"] = author;
  // A branch the writer sent is kept. Only a missing one is filled in, and only for message files.
  if (message && !branch.empty() && !o.contains("branch")) o["branch"] = branch;
  return toJSON(o);
}

}  // namespace vasp
