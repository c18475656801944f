// Repository gates, one per repository id.
#include "cloud/gate.h"

#include <map>

#include "cloud/identity.h"

namespace vasp {

namespace {

std::mutex gatesMu;
std::map<std::string, std::shared_ptr<std::shared_mutex>, std::less<>>& gates() {
  static auto* m = new std::map<std::string, std::shared_ptr<std::shared_mutex>, std::less<>>;
  return *m;
}

}  // namespace

std::shared_ptr<std::shared_mutex> repoGate(std::string_view key) {
  key = key.substr(0, key.find('@'));
  std::lock_guard g(gatesMu);
  auto& slot = gates()[std::string(key)];
  if (!slot) slot = std::make_shared<std::shared_mutex>();
  return slot;
}

heldGate lockRepo(const repoLoc& loc) {
  repoLoc base = loc.base();
  auto id = idByLoc(base.owner, base.name);
  heldGate h;
  // A location has no "@" of its own at the start, so it never meets an id's gate.
  h.gate = repoGate(id ? *id : "/" + base.key());
  h.lock = std::unique_lock(*h.gate);
  return h;
}

}  // namespace vasp
