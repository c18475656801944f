// The disk store's operations. Each one opens its own rooted handle and closes it, so the store holds
// nothing between calls; the keeper, chats and cloud hear of a change only after it landed.
#include "store/disk_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/git.h"
#include "store/disk_card.h"
#include "store/git_home.h"
#include "store/hooks.h"
#include "store/list_rows.h"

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

}  // namespace

result<diskStore::where> diskStore::split(std::string_view path) const {
  auto cleaned = cleanName(path);
  if (!cleaned) return fail(cleaned.error());
  std::string& clean = *cleaned;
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
    // Read the size stat gave, then whatever a writer appended meanwhile.
    std::string out(size_t(st.st_size), '\0');
    size_t have = 0;
    char more[16384];
    for (;;) {
      bool inside = have < out.size();
      ssize_t n = inside ? ::read(f->get(), out.data() + have, out.size() - have) : ::read(f->get(), more, sizeof more);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errnoError("read", inner, errno));
      if (n == 0) break;
      if (inside) {
        have += size_t(n);
      } else {
        out.append(more, size_t(n));
        have = out.size();
      }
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

result<std::string> diskStore::git(const std::vector<std::string>& args) {
  // Most folders a person opens have no repository; asking git would cost a process each time only to
  // hear so.
  if (!inRepo(root)) return fail("not a git repository: " + root);
  return gitAt(root, args);
}

vasp::self diskStore::self(std::string_view) {
  vasp::self card;
  // Without a repository every git answer below would be empty; the processes are not started.
  bool repo = inRepo(root);
  auto address = addressAt(root);
  card.owner = address.owner;
  card.name = address.name;
  if (repo) card.branch = gitSay(root, {"rev-parse", "--abbrev-ref", "HEAD"});
  card.key = card.owner.empty() ? card.name : keyOf(card.owner, card.name, card.branch);
  card.disk = root;
  if (repo) card.id = gitSay(root, {"config", "--local", "--get", "quorbel.id"});
  card.role = roleOnDisk(root);
  if (repo) card.branches = localBranches(root, card.owner, card.name);
  if (repo) card.home = upstreamURL(root);
  return card;
}

}  // namespace vasp
