// Bridges: while streams are open on a local place linked to the cloud, relays hold the cloud copy's
// streams open, one for the place and one for each tab, and end with the last stream.
#include <map>
#include <mutex>
#include <thread>

#include "house/bridge.h"
#include "house/cloud_link.h"
#include "store/disk_card.h"

namespace vasp {

namespace {

struct bridge {
  std::map<std::string, int> count;                           // open streams per session, "" the plain ones
  std::map<std::string, std::shared_ptr<relayStop>> cancels;  // the relay of each session
  std::shared_ptr<relayStop> relay;                           // the place relay
};

// Both live as long as the process: relays on detached threads may still release at exit.
std::mutex& bridgesMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::map<std::string, std::shared_ptr<bridge>, std::less<>>& bridges() {
  static auto* b = new std::map<std::string, std::shared_ptr<bridge>, std::less<>>;
  return *b;
}

std::shared_ptr<relayStop> startRelay(const std::string& key, const std::string& session, const std::string& root) {
  auto stop = std::make_shared<relayStop>();
  std::thread(relayCloudStream, stop, key, session, root).detach();
  return stop;
}

// release ends one stream's hold on b; bridgesMu held.
void release(const std::string& key, const std::shared_ptr<bridge>& b, const std::string& session) {
  auto n = b->count.find(session);
  if (n == b->count.end()) return;
  if (--n->second > 0) return;
  b->count.erase(n);
  if (auto c = b->cancels.find(session); c != b->cancels.end()) {
    c->second->stop();
    b->cancels.erase(c);
  }
  if (!b->count.empty()) return;
  b->relay->stop();
  if (auto it = bridges().find(key); it != bridges().end() && it->second == b) bridges().erase(it);
}

}  // namespace

std::function<void()> bridgeAcquire(const std::string& root, const std::string& key, const std::string& session) {
  // Only folders of a house are linked to the cloud with this machine's sign-in.
  houseRef h = houseAt(root);
  if (!h)
    if (auto a = addressAt(root); !a.owner.empty()) h = houseOf(a.owner);
  if (!h) return [] {};
  std::shared_ptr<bridge> b;
  {
    std::lock_guard g(bridgesMu());
    auto& slot = bridges()[key];
    if (!slot) {
      slot = std::make_shared<bridge>();
      slot->relay = startRelay(key, "", root);
    }
    b = slot;
    if (!session.empty() && !b->cancels.contains(session)) b->cancels[session] = startRelay(key, session, root);
    ++b->count[session];
  }
  auto once = std::make_shared<std::once_flag>();
  return [key, b, session, once] {
    std::call_once(*once, [&] {
      std::lock_guard g(bridgesMu());
      release(key, b, session);
    });
  };
}

bool bridgedAway(std::string_view key) {
  std::lock_guard g(bridgesMu());
  return bridges().contains(key);
}

}  // namespace vasp
