// Cursors of tabs on a local checkout go up to its cloud copy, so that people there see where the tab
// points. One report per tab is on its way at a time; newer ones wait, folded into the latest.
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "house/bridge.h"
#include "house/cloud_link.h"

namespace vasp {

namespace {

std::mutex& raisingMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
// raising maps root + "\n" + session to the report waiting behind the one on its way (none when only
// one is on its way). A tab with no entry has nothing on its way.
std::map<std::string, std::optional<std::string>>& raising() {
  static auto* m = new std::map<std::string, std::optional<std::string>>;
  return *m;
}

void send(const std::string& root, const std::string& session, std::string body) {
  headers head;
  head.set("Content-Type", "application/json");
  std::string path = ".vasp/here/" + cloudPath(session);
  std::string slot = root + "\n" + session;
  for (;;) {
    (void)cloudDo(root, "PUT", path, body, head);
    std::lock_guard g(raisingMu());
    auto it = raising().find(slot);
    if (it == raising().end() || !it->second) {
      raising().erase(slot);
      return;
    }
    body = std::move(*it->second);
    it->second.reset();
  }
}

}  // namespace

void raiseCursor(const std::string& root, std::string_view session, std::string_view body) {
  std::string slot = root + "\n" + std::string(session);
  {
    std::lock_guard g(raisingMu());
    auto [it, fresh] = raising().try_emplace(slot);
    if (!fresh) {
      it->second = std::string(body);
      return;
    }
  }
  std::thread(send, root, std::string(session), std::string(body)).detach();
}

}  // namespace vasp
