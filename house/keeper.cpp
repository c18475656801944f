// The keepers registry and the calls around it. The keepers lock is held only to look up, add and
// remove entries: deciding a new keeper's kind may run git, so it happens outside.
#include "house/keeper.h"

#include <limits.h>
#include <stdlib.h>

#include <map>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "house/git_files.h"
#include "house/git_work.h"
#include "house/links.h"
#include "house/roots.h"
#include "live/stream.h"

namespace vasp {

namespace {

// Allocated once and never deleted, so the map is not destroyed while detached keeper tasks still
// reach it.
std::mutex keepersMu;
std::map<std::string, std::shared_ptr<keeper>>& keepers() {
  static auto* m = new std::map<std::string, std::shared_ptr<keeper>>;
  return *m;
}

// The rules are added at any time and read by kind, which copies them out so no rule runs under
// this lock.
std::mutex kindsMu;
std::vector<kindRule>& kinds() {
  static auto* v = new std::vector<kindRule>;
  return *v;
}

}  // namespace

// The flag is set under the lock and the wake-up sent outside it; a second offer while one is
// pending returns without notifying.
void keeper::offer() {
  {
    std::lock_guard g(pokeMu_);
    if (poked_) return;
    poked_ = true;
  }
  pokeCv_.notify_one();
}

bool keeper::pending() {
  std::lock_guard g(pokeMu_);
  return poked_;
}

// A wake-up that came before the deadline still counts as true; clearing the flag lets the next
// wait wait again.
bool keeper::wait(std::chrono::steady_clock::time_point until) {
  std::unique_lock g(pokeMu_);
  pokeCv_.wait_until(g, until, [this] { return poked_; });
  bool woke = poked_;
  poked_ = false;
  return woke;
}

// kind may run git, so it runs outside keepersMu; when two callers race, both build a tree, only
// the first is stored, and only the one that stored it starts the tasks.
std::shared_ptr<keeper> attend(const std::string& key, const std::function<void(keeper&)>& note) {
  std::string dir = rootOf(key);
  if (dir.empty()) return nullptr;
  auto k = keeperOf(key);
  if (!k) {
    auto tree = kind(key, dir);
    bool made = false;
    {
      std::lock_guard g(keepersMu);
      auto& slot = keepers()[key];
      if (!slot) {
        slot = std::make_shared<keeper>(key, std::move(tree));
        made = true;
      }
      k = slot;
    }
    if (made) {
      std::thread(keep, k).detach();
      std::thread(watch, k).detach();
    }
  }
  // Under k->mu so a note never interleaves with commit taking who and subject.
  if (note) {
    std::lock_guard g(k->mu);
    note(*k);
  }
  k->offer();
  return k;
}

std::shared_ptr<keeper> keeperOf(const std::string& key) {
  std::lock_guard g(keepersMu);
  auto it = keepers().find(key);
  return it == keepers().end() ? nullptr : it->second;
}

void nudge(const std::string& key) {
  if (auto k = keeperOf(key)) k->offer();
}

// Compared by identity, so a task whose keeper was retired or replaced stops even when a new
// keeper holds the same key.
bool held(const keeper& k) {
  std::lock_guard g(keepersMu);
  auto it = keepers().find(k.key);
  return it != keepers().end() && it->second.get() == &k;
}

void retire(const keeper& k) {
  std::lock_guard g(keepersMu);
  auto it = keepers().find(k.key);
  // A pending wake-up keeps the keeper registered, since its task will scan again.
  if (it == keepers().end() || it->second.get() != &k || it->second->pending()) return;
  keepers().erase(it);
}

void forget(const keeper& k) {
  std::lock_guard g(keepersMu);
  auto it = keepers().find(k.key);
  if (it != keepers().end() && it->second.get() == &k) keepers().erase(it);
}

// Lock order is git, then mu; notes need only mu, so they can go on while a commit runs.
bool commit(keeper& k) {
  std::lock_guard g(k.git);
  std::string who, subject;
  {
    std::lock_guard m(k.mu);
    who = std::exchange(k.who, "");
    subject = std::exchange(k.subject, "");
  }
  return k.tree->commit(who, subject);
}

// Unlike the keep task, which skips a busy repository, this waits for the gate exclusively.
bool settle(const std::string& key) {
  auto k = attend(key);
  if (!k) return false;
  std::shared_ptr<std::shared_mutex> gate;
  if (auto& gateOf = keeperLink().gateOf) gate = gateOf(key);
  if (!gate) return commit(*k);
  std::unique_lock g(*gate);
  return commit(*k);
}

result<> integrate(const std::string& key) {
  auto k = attend(key);
  if (!k) return {};
  std::lock_guard g(k->git);
  std::string dir = rootOf(key);
  // Checked again under the git lock, since the key may have lost its folder while waiting.
  if (dir.empty()) return {};
  return pull(dir);
}

bool listening(const std::string& key) {
  std::shared_lock g(streamsLock());
  auto* ps = streamsOf(key);
  return ps && !ps->subs.empty();
}

void addKind(kindRule rule) {
  std::lock_guard g(kindsMu);
  kinds().push_back(std::move(rule));
}

std::shared_ptr<kept> kind(const std::string& key, const std::string& dir) {
  std::vector<kindRule> rules;
  {
    std::lock_guard g(kindsMu);
    rules = kinds();
  }
  for (auto& rule : rules)
    if (auto tree = rule(key, dir)) return tree;
  // No rule answered: a visitor, away unless vasps says the app keeps the folder.
  return std::make_shared<visitor>(key, !vasps(dir));
}

std::optional<openedRoot> openRoot(const std::string& dir) {
  char buf[PATH_MAX];
  if (!::realpath(dir.c_str(), buf)) return std::nullopt;
  std::string root = buf;
  std::string key;
  // The key comes from the first source that has one: the keyOf link, the roots registry, the
  // folder's quorbel.id git setting, and last a new id.
  if (auto& keyOf = keeperLink().keyOf) key = keyOf(root);
  if (key.empty()) key = keyOfRoot(root);
  if (key.empty()) key = gitConf(root, "quorbel", "id");
  if (key.empty()) key = newRepoID();
  addRoot(key, root);
  attend(key);
  return openedRoot{root, key};
}

}  // namespace vasp
