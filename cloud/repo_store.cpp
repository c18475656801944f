// A repository folder's store on the cloud. Writes hold the repository's gate for reading, so a rename
// or delete never meets one half done, and a write never lands in a folder that is no longer this
// repository's.
#include "cloud/repo_store.h"

#include <shared_mutex>

#include "cloud/accounts.h"
#include "cloud/gate.h"
#include "cloud/hooks.h"
#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/places.h"
#include "cloud/repos.h"

namespace vasp {

namespace {

// within runs a change of s under its repository's gate, only while the id still names s's folder,
// and notes it to the keeper as the caller's when it lands.
template <class F>
result<> within(repoStore& s, F&& change) {
  auto gate = repoGate(s.key);
  std::shared_lock g(*gate);
  auto now = locByID(s.key);
  if (!now || *now != s.loc) return fail(noSuchPath());
  result<> done = change();
  if (done)
    if (auto& noted = cloudHook().noted) noted(s.key, s.caller, "");
  return done;
}

}  // namespace

repoStore::repoStore(repoLoc loc, std::string id, std::string caller, std::string role)
    : diskStore(repoDir(loc), std::move(id)), loc(std::move(loc)), caller(std::move(caller)), role(std::move(role)) {}

result<> repoStore::put(std::string_view path, const reader& body) {
  return within(*this, [&] { return diskStore::put(path, body); });
}

result<> repoStore::drop(std::string_view path) {
  return within(*this, [&] { return diskStore::drop(path); });
}

result<> repoStore::shift(std::string_view from, std::string_view to) {
  return within(*this, [&] { return diskStore::shift(from, to); });
}

result<> repoStore::mkdir(std::string_view path) {
  return within(*this, [&] { return diskStore::mkdir(path); });
}

result<> repoStore::head(std::string_view branch) { return moveHead(loc.base(), branch); }

int64_t repoStore::room() {
  // Past the limit the room is none at all, never a negative count that would read as "no limit".
  int64_t room = storageRoom(loc.owner);
  return room > 0 ? room : 0;
}

vasp::self repoStore::self(std::string_view) {
  vasp::self c;
  repoLoc base = loc.base();
  c.key = placeKey(loc);
  c.owner = loc.owner;
  c.name = base.name;
  c.id = key;
  c.role = role;
  c.branch = headBranch(loc);
  treeEntry head;
  head.branch = headBranch(base);
  head.name = head.branch;
  head.key = base.key() + "@" + head.branch;
  c.branches.push_back(head);
  std::vector<std::string> names;
  eachRepo(loc.owner, [&](const std::string& n) {
    if (n.size() > base.name.size() && n.starts_with(base.name) && n[base.name.size()] == '@') names.push_back(n);
  });
  std::sort(names.begin(), names.end());
  for (auto& n : names) {
    treeEntry b;
    b.branch = n.substr(base.name.size() + 1);
    b.name = b.branch;
    b.key = base.owner + "/" + n;
    c.branches.push_back(b);
  }
  return c;
}

std::shared_ptr<repoStore> storeAt(const repoLoc& loc, std::string_view caller) {
  if (!repoExists(loc)) return nullptr;
  auto id = idByLoc(loc.owner, loc.name);
  if (!id) return nullptr;
  return std::make_shared<repoStore>(loc, *id, std::string(caller), roleAt(loc, caller));
}

}  // namespace vasp
