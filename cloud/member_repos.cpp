// The repositories a caller is a member of, cached per caller until the places generation moves.
#include <algorithm>
#include <map>
#include <mutex>

#include "cloud/members.h"
#include "cloud/places_changed.h"
#include "cloud/repos.h"

namespace vasp {

namespace {

struct cachedRepos {
  uint64_t generation = 0;
  std::vector<repoLoc> repos;
};

std::mutex reposMu;
std::map<std::string, cachedRepos, std::less<>>& repoCache() {
  static auto* m = new std::map<std::string, cachedRepos, std::less<>>;
  return *m;
}

}  // namespace

// Public repositories are not counted: they were opened to everyone, not shared with this caller,
// and explore already lists them.
std::vector<repoLoc> memberRepos(std::string_view caller) {
  uint64_t now = placesGeneration();
  {
    std::lock_guard g(reposMu);
    auto it = repoCache().find(caller);
    if (it != repoCache().end() && it->second.generation == now) return it->second.repos;
  }
  std::vector<repoLoc> found;
  if (!caller.empty()) {
    eachOwner([&](const std::string& owner) {
      bool member = owner == caller || roleLevel(levelFor({owner, ""}, caller)) >= 1;
      eachRepo(owner, [&](const std::string& name) {
        if (name.find('@') != std::string::npos) return;
        repoLoc loc{owner, name};
        if (member || roleLevel(levelFor(loc, caller)) >= 1) found.push_back(loc);
      });
    });
  }
  std::lock_guard g(reposMu);
  repoCache()[std::string(caller)] = {now, found};
  return found;
}

std::vector<std::string> sharedWith(std::string_view caller) {
  std::vector<std::string> owners;
  for (auto& loc : memberRepos(caller))
    if (loc.owner != caller) owners.push_back(loc.owner);
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
  return owners;
}

}  // namespace vasp
