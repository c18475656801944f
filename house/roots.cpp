// The roots table and the watched set.
#include "house/roots.h"

#include <map>
#include <vector>

#include "house/links.h"

namespace vasp {

namespace {

// Each stream key maps to one folder, but one folder may sit under several keys; keyOfRoot then
// returns the first of them in key order. The map is allocated once and never freed, so it stays
// usable from any thread until the process ends.
std::map<std::string, std::string>& roots() {
  static auto* m = new std::map<std::string, std::string>;
  return *m;
}

// Counted, because two keys may share a folder for a moment (a rename) with a watch each.
std::map<std::string, int>& watchedSet() {
  static auto* m = new std::map<std::string, int>;
  return *m;
}

struct waiter {
  std::string key;
  std::function<void()> f;
};

std::map<uint64_t, waiter>& landings() {
  static auto* m = new std::map<uint64_t, waiter>;
  return *m;
}
// lastLanding is read and raised only under rootsLock; it is raised before use, so the first id is
// 1 and 0 is never handed out.
uint64_t lastLanding = 0;

}  // namespace

std::mutex& rootsLock() {
  static auto* mu = new std::mutex;
  return *mu;
}

// The repository index is asked first, then this table, then the local key table. The lock is held
// only for the table lookup, so the two hooks run with no lock held.
std::string rootOf(const std::string& key) {
  if (key.empty()) return "";
  if (auto& repo = keeperLink().repoFolder)
    if (auto dir = repo(key); !dir.empty()) return dir;
  {
    std::lock_guard g(rootsLock());
    auto it = roots().find(key);
    if (it != roots().end()) return it->second;
  }
  if (auto& local = keeperLink().folderOf) return local(key);
  return "";
}

void addRoot(const std::string& key, const std::string& dir) {
  std::lock_guard g(rootsLock());
  roots()[key] = dir;
}

void dropRoot(const std::string& key) {
  std::lock_guard g(rootsLock());
  roots().erase(key);
}

std::string keyOfRoot(const std::string& dir) {
  std::lock_guard g(rootsLock());
  for (auto& [key, root] : roots())
    if (root == dir) return key;
  return "";
}

// old is dropped only while it still maps to dir, so a key that meanwhile points at another folder
// keeps that mapping; now is overwritten whatever it held.
void rekey(const std::string& old, const std::string& now, const std::string& dir) {
  std::lock_guard g(rootsLock());
  auto it = roots().find(old);
  if (it != roots().end() && it->second == dir) roots().erase(it);
  roots()[now] = dir;
}

void nowWatched(const std::string& dir) {
  std::lock_guard g(rootsLock());
  watchedSet()[dir]++;
}

// Losing a watch on a folder never counted does nothing; when the count reaches zero the entry
// goes, and watched turns false.
void lostWatch(const std::string& dir) {
  std::lock_guard g(rootsLock());
  auto it = watchedSet().find(dir);
  if (it != watchedSet().end() && --it->second <= 0) watchedSet().erase(it);
}

// rootOf takes rootsLock itself, and std::mutex is not recursive, so the key is resolved before
// locking.
bool watched(const std::string& key) {
  std::string dir = rootOf(key);
  if (dir.empty()) return false;
  std::lock_guard g(rootsLock());
  return watchedSet().contains(dir);
}

uint64_t landing(const std::string& key, std::function<void()> f) {
  std::lock_guard g(rootsLock());
  landings()[++lastLanding] = {key, std::move(f)};
  return lastLanding;
}

void unland(uint64_t id) {
  std::lock_guard g(rootsLock());
  landings().erase(id);
}

// Waiters on key are moved out under the lock and called after it is released, so a waiter may
// call landing or unland. Example: ids 1 on "a", 2 on "b", 3 on "a"; landed("a") runs 1 then 3,
// and 2 stays.
void landed(const std::string& key) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard g(rootsLock());
    for (auto it = landings().begin(); it != landings().end();) {
      if (it->second.key == key) {
        due.push_back(std::move(it->second.f));
        it = landings().erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& f : due) f();
}

}  // namespace vasp
