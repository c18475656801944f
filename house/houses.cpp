// The registry of houses: one per account signed in on this machine, keyed by its folder.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "base/cloud_ca.h"
#include "house/cloud_link.h"
#include "house/house.h"
#include "house/keeper.h"
#include "house/roots.h"
#include "store/valid_name.h"

namespace vasp {

namespace {

// Keyed by the resolved house folder, so every path spelling of one folder finds the same house;
// it is read and changed only under housesLock.
std::map<std::string, houseRef, std::less<>>& registry() {
  static std::map<std::string, houseRef, std::less<>> houses;
  return houses;
}

// Empty when realpath fails, as for a missing path; callers treat that as a failure or fall back
// to the unresolved path.
std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return "";
  return real;
}

// gitEnvOf is what git runs for the house need: the account's credentials and trust in the cloud.
std::vector<std::string> gitEnvOf(const std::string& owner, const std::string& token) {
  auto env = credEnv(owner, token);
  for (auto& e : cloudGitEnv()) env.push_back(e);
  return env;
}

}  // namespace

// A function-local static, built on first use, so every caller gets the same mutex.
std::mutex& housesLock() {
  static std::mutex mu;
  return mu;
}

std::string shelfDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  std::string dir = home;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/Quorbel";
}

result<std::string> houseDir(const std::string& owner) {
  // The owner becomes one folder name under the shelf: nothing that could reach another folder.
  if (!validNamePart(owner)) return fail("bad account name");
  std::string shelf = shelfDir();
  if (shelf.empty()) return fail("no home folder");
  std::string dir = shelf + "/" + owner;
  std::error_code ec;
  // The error is ignored: the stat below decides, so a folder that already existed or was made by
  // someone else still passes, while a plain file with the owner's name fails.
  std::filesystem::create_directories(dir, ec);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("cannot make " + dir);
  return dir;
}

bool houseKnown(const std::string& owner) {
  if (!validNamePart(owner)) return false;
  struct stat st;
  return ::stat((shelfDir() + "/" + owner).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

houseRef addHouse(const std::string& owner, const std::string& token) {
  auto dir = houseDir(owner);
  if (!dir) return nullptr;
  // The registry key is the real path, so houseAt and heldAs, which compare resolved paths, find
  // this house even when the shelf is reached through a link.
  std::string root = resolved(*dir);
  if (root.empty()) return nullptr;
  std::string key = "@" + owner;
  addRoot(key, root);
  houseRef h;
  bool fresh = false;
  {
    std::lock_guard g(housesLock());
    auto& houses = registry();
    if (auto it = houses.find(root); it != houses.end()) {
      h = it->second;
      // Readers copy these under the houses lock (credsOf); they change only with a new sign-in.
      if (!token.empty() && (h->token != token || h->owner != owner)) {
        h->owner = owner;
        h->token = token;
        h->env = gitEnvOf(owner, token);
      }
    } else {
      h = std::make_shared<house>();
      h->root = root;
      h->key = key;
      h->owner = owner;
      h->token = token;
      h->env = gitEnvOf(owner, token);
      houses.emplace(root, h);
      fresh = true;
    }
  }
  // A new house gets its keeper started; a known one is pulled from the cloud on a detached
  // thread, so the caller never waits on git.
  if (fresh) {
    attend(key);
  } else {
    std::thread([key] { (void)integrate(key); }).detach();
  }
  return h;
}

void keepEveryHouse() {
  // Without a waitSignedIn link it goes on at once; the one token is given to every shelf folder.
  if (cloudLink().waitSignedIn) cloudLink().waitSignedIn();
  std::string token = cloudLink().token ? cloudLink().token() : "";
  std::string shelf = shelfDir();
  DIR* d = shelf.empty() ? nullptr : ::opendir(shelf.c_str());
  if (!d) return;
  std::vector<std::string> owners;
  while (auto* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Hidden entries, "." and ".." among them, are skipped; a name houseDir refuses makes addHouse
    // return null, which is ignored.
    if (name.starts_with('.')) continue;
    struct stat st;
    if (::stat((shelf + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) owners.push_back(name);
  }
  ::closedir(d);
  for (auto& owner : owners) (void)addHouse(owner, token);
}

houseRef houseAt(const std::string& root) {
  std::lock_guard g(housesLock());
  auto& houses = registry();
  auto it = houses.find(root);
  return it == houses.end() ? nullptr : it->second;
}

// Linear scan: when two houses share an owner, the one first in root order wins.
houseRef houseOf(const std::string& owner) {
  std::lock_guard g(housesLock());
  for (auto& [root, h] : registry())
    if (h->owner == owner) return h;
  return nullptr;
}

std::vector<houseRef> allHouses() {
  std::lock_guard g(housesLock());
  std::vector<houseRef> out;
  for (auto& [root, h] : registry()) out.push_back(h);
  return out;
}

// Copied under the lock because addHouse may replace these fields at any time.
houseCreds credsOf(const house& h) {
  std::lock_guard g(housesLock());
  return {h.owner, h.token, h.env};
}

void forgetHouse(const house& h) {
  std::lock_guard g(housesLock());
  auto& houses = registry();
  // Erased only when the entry is this very house, so a newer house registered at the same root
  // stays.
  if (auto it = houses.find(h.root); it != houses.end() && it->second.get() == &h) houses.erase(it);
}

heldEntry heldAs(const std::string& dir) {
  std::string want = resolved(dir);
  if (want.empty()) want = dir;
  // Most folders of a house are in it, not linked into it: their parent is the house.
  if (auto slash = want.rfind('/'); slash != std::string::npos && slash > 0) {
    std::string name = want.substr(slash + 1);
    if (auto h = houseAt(want.substr(0, slash)); h && !name.empty()) return {h, name};
  }
  // Otherwise every entry of every house is resolved and compared, which finds a link whose target
  // is dir and returns the link's own name.
  for (auto& h : allHouses()) {
    DIR* d = ::opendir(h->root.c_str());
    if (!d) continue;
    std::string found;
    while (auto* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string at = h->root + "/" + name;
      std::string real = resolved(at);
      if (real.empty()) real = at;
      if (real == want) {
        found = name;
        break;
      }
    }
    ::closedir(d);
    if (!found.empty()) return {h, found};
  }
  // A null house and an empty name when no house holds dir.
  return {};
}

houseRef houseHolding(const std::string& dir) { return heldAs(dir).h; }

// Answers the first house, in root order, whose token matches and whose card has a non-empty "me";
// recall may read the cache file or ask the cloud.
std::string meWith(const std::string& token) {
  if (token.empty()) return "";
  for (auto& h : allHouses()) {
    if (credsOf(*h).token != token) continue;
    auto [away, rows] = recall(*h);
    if (!away.me.empty()) return h->owner;
  }
  return "";
}

}  // namespace vasp
