// The disk store's operations. Each one opens its own rooted handle and closes it, so the store holds
// nothing between calls; the keeper, chats and cloud hear of a change only after it landed.
#include "store/disk_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/git.h"
#include "store/disk_card.h"
#include "store/git_home.h"
#include "store/hooks.h"
#include "store/row_order.h"

namespace vasp {

namespace {

constexpr std::string_view chatsPath = ".vasp/chats";

std::string chatsIn(const std::string& root) { return gitHome(root) + "/chats"; }

// chatOf is the chat an inner path of the chats folder belongs to: its first element.
std::string chatOf(const std::string& inner) {
  return inner == "." ? "" : inner.substr(0, inner.find('/'));
}

void attendKey(const std::string& key) {
  if (hooks().attend) hooks().attend(key);
}

void heard(const std::string& key, const std::string& chat) {
  if (hooks().heardChat && !chat.empty()) hooks().heardChat(key, chat);
}

result<std::string> readAll(const reader& body) {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = body(buf, sizeof buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

void appendHex(std::string& out, int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n, 16);
  out.append(buf, r.ptr);
}

// compareBytes is memcmp's order of two short texts, a longer one after its own start, read eight
// bytes at a time; keys are mostly shorter than a call to memcmp is worth.
int compareBytes(const char* a, size_t na, const char* b, size_t nb) {
  size_t n = std::min(na, nb), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < n; i++)
    if (a[i] != b[i]) return (unsigned char)a[i] < (unsigned char)b[i] ? -1 : 1;
  return na == nb ? 0 : na < nb ? -1 : 1;
}

}  // namespace

std::string fileStamp(int64_t mtimeNanos, int64_t size) {
  std::string out;
  appendHex(out, mtimeNanos);
  out += '-';
  appendHex(out, size);
  return out;
}

result<std::vector<treeEntry>> listRows(int fd) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return fail(errnoError("list", ".", err));
  }
  // The loop over the entries does nothing but read and stat, keeping the names side by side in one
  // buffer: work done between stats would push the kernel's directory cache out of the processor's.
  struct found {
    uint32_t at, length;
    int64_t size, mtime;  // size -1 for a folder
  };
  std::vector<found> all;
  std::string names;
  errno = 0;
  while (auto* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || n == ".git") continue;
    // The link itself is described, never its target, which may lie outside the place.
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    all.push_back({uint32_t(names.size()), uint32_t(n.size()), S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size),
                   int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
    names += n;
  }
  int err = errno;
  ::closedir(d);
  if (err) return fail(errnoError("list", ".", err));

  // Each name's natural key is made once, its rank written in front (index files, folders, the rest),
  // so that a whole comparison is one byte comparison of two keys.
  auto nameOf = [&](const found& f) { return std::string_view(names).substr(f.at, f.length); };
  std::string keys;
  keys.reserve(names.size() + names.size() / 2 + 2 * all.size());
  struct sorted {
    uint32_t at, length, row;
  };
  std::vector<sorted> order(all.size());
  for (uint32_t i = 0; i < all.size(); i++) {
    size_t at = keys.size();
    keys += '0';
    appendNameKey(keys, nameOf(all[i]));
    bool index = all[i].size >= 0 && std::string_view(keys).substr(at + 1).starts_with("index.");
    keys[at] = all[i].size < 0 ? '1' : index ? '0' : '2';
    order[i] = {uint32_t(at), uint32_t(keys.size() - at), i};
  }
  // Names equal in row order fall back to byte order, so a listing does not depend on the order the
  // file system keeps.
  const char* key = keys.data();
  std::sort(order.begin(), order.end(), [&](const sorted& a, const sorted& b) {
    if (int c = compareBytes(key + a.at, a.length, key + b.at, b.length)) return c < 0;
    return nameOf(all[a.row]) < nameOf(all[b.row]);
  });
  std::vector<treeEntry> rows(all.size());
  for (size_t k = 0; k < order.size(); k++) {
    const found& f = all[order[k].row];
    treeEntry& row = rows[k];
    row.name = nameOf(f);
    row.dir = f.size < 0;
    if (!row.dir) {
      row.size = f.size;
      row.id = fileStamp(f.mtime, f.size);
    }
  }
  return rows;
}

result<diskStore::where> diskStore::split(std::string_view path) const {
  std::string clean;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view e = path.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == ".." || e.find('\0') != std::string_view::npos) return fail(outsideRoot());
    if (!clean.empty()) clean += '/';
    clean += e;
  }
  where w;
  if (clean == chatsPath || (clean.starts_with(chatsPath) && clean[chatsPath.size()] == '/')) {
    w.base = chatsIn(root);
    w.inner = clean.size() > chatsPath.size() ? clean.substr(chatsPath.size() + 1) : "";
    w.chats = true;
  } else {
    w.base = root;
    w.inner = std::move(clean);
  }
  if (w.inner.empty()) w.inner.push_back('.');
  return w;
}

result<std::string> diskStore::at(std::string_view path) const {
  auto w = split(path);
  if (!w) return fail(w.error());
  return w->inner == "." ? w->base : w->base + "/" + w->inner;
}

bool diskStore::isFile(std::string_view path) {
  auto file = in(path, [](const rooted& dir, const std::string& inner) -> result<bool> {
    auto st = dir.statAt(inner);
    if (!st) return fail(st.error());
    return S_ISREG(st->st_mode);
  });
  return file && *file;
}

result<std::string> diskStore::read(std::string_view path) {
  return in(path, [](const rooted& dir, const std::string& inner) -> result<std::string> {
    // Non-blocking, so that a named pipe among the files cannot hold the reader.
    auto f = dir.openAt(inner, O_RDONLY | O_NONBLOCK);
    if (!f) return fail(f.error());
    struct stat st;
    if (::fstat(f->get(), &st) != 0) return fail(errnoError("read", inner, errno));
    if (!S_ISREG(st.st_mode)) return fail(noSuchPath());
    std::string out;
    out.resize(size_t(st.st_size));
    size_t have = 0;
    for (;;) {
      if (have == out.size()) out.resize(out.size() + 65536);
      ssize_t n = ::read(f->get(), out.data() + have, out.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errnoError("read", inner, errno));
      if (n == 0) break;
      have += size_t(n);
    }
    out.resize(have);
    return out;
  });
}

result<std::vector<treeEntry>> diskStore::list(std::string_view path) {
  return in(path, [](const rooted& dir, const std::string& inner) -> result<std::vector<treeEntry>> {
    auto f = dir.openAt(inner, O_RDONLY | O_DIRECTORY);
    if (!f) return fail(f.error());
    return listRows(f->release());
  });
}

result<> diskStore::put(std::string_view path, const reader& body) {
  auto w = split(path);
  if (!w) return fail(w.error());
  // A chat file is ".vasp/chats/ID/FILE": chat.json is merged into what the chat already says, any
  // other file is a message that the chat must accept.
  std::string chat = w->chats && w->inner.find('/') != std::string::npos ? chatOf(w->inner) : "";
  std::string file = chat.empty() ? "" : w->inner.substr(chat.size() + 1);
  if (file == "chat.json" && hooks().mergeChatMeta) {
    auto bytes = readAll(body);
    if (!bytes) return fail(couldNotKeep());
    if (auto merged = hooks().mergeChatMeta(w->base, chat, *bytes); !merged) return merged;
    heard(key, chat);
    return {};
  }
  auto done = into(path, [&](const rooted& dir, const std::string& inner) { return putAt(dir, inner, body, 0644); });
  if (!done) return done;
  if (chat.empty()) {
    attendKey(key);
    return {};
  }
  if (file != "chat.json" && hooks().landChat)
    if (auto landed = hooks().landChat(w->base, chat); !landed) return landed;
  heard(key, chat);
  return {};
}

result<> diskStore::drop(std::string_view path) {
  auto w = split(path);
  if (!w) return fail(w.error());
  // The place itself (or the whole chats folder) is never dropped through a path.
  if (w->inner == ".") return fail(noSuchPath());
  auto done = in(path, [](const rooted& dir, const std::string& inner) -> result<> {
    if (!dir.lstatAt(inner)) return fail(noSuchPath());
    return dir.removeAll(inner);
  });
  if (!done) return done;
  if (w->chats) heard(key, chatOf(w->inner));
  else attendKey(key);
  return {};
}

result<> diskStore::shift(std::string_view from, std::string_view to) {
  auto dest = split(to);
  if (!dest) return fail(dest.error());
  auto src = split(from);
  if (!src) return fail(src.error());
  // A move between the chats folder and the files would take a file out of history or put one in.
  if (src->base != dest->base || src->inner == "." || dest->inner == ".") return fail(noSuchPath());
  auto done = into(from, [&](const rooted& dir, const std::string& inner) -> result<> {
    size_t slash = dest->inner.rfind('/');
    if (slash != std::string::npos) (void)dir.mkdirs(dest->inner.substr(0, slash), 0755);
    return dir.rename(inner, dest->inner);
  });
  if (!done) return done;
  attendKey(key);
  return {};
}

result<> diskStore::mkdir(std::string_view path) {
  auto done = into(path, [](const rooted& dir, const std::string& inner) { return dir.mkdirs(inner, 0755); });
  if (!done) return done;
  attendKey(key);
  return {};
}

result<> diskStore::head(std::string_view branch) {
  if (auto done = checkout(root, branch); !done) return done;
  // The cloud copy follows the switch; whether it could is not this caller's concern.
  if (hooks().cloudDo) (void)hooks().cloudDo(root, "PUT", ".vasp/branch", branch, headers{});
  return {};
}

result<std::string> diskStore::git(const std::vector<std::string>& args) { return gitAt(root, args); }

vasp::self diskStore::self(std::string_view) {
  vasp::self card;
  auto address = addressAt(root);
  card.owner = address.owner;
  card.name = address.name;
  card.branch = gitSay(root, {"rev-parse", "--abbrev-ref", "HEAD"});
  card.key = card.owner.empty() ? card.name : keyOf(card.owner, card.name, card.branch);
  card.disk = root;
  card.id = gitSay(root, {"config", "--local", "--get", "quorbel.id"});
  card.role = roleOnDisk(root);
  card.branches = localBranches(root, card.owner, card.name);
  card.home = upstreamURL(root);
  return card;
}

}  // namespace vasp
