// serveMachine: the origin check and sign-in every request passes, then the machine's route table.
#include "sidecar/machine.h"

#include <atomic>
#include <memory>

#include "base/route.h"
#include "house/roots.h"
#include "live/stream.h"
#include "sidecar/proxy.h"
#include "sidecar/serve_client.h"
#include "sidecar/token.h"
#include "sidecar/verbs.h"
#include "store/local_place.h"

namespace vasp {

namespace {

// servePlaceOf serves a place request for stream key key: from its folder when this machine holds
// it, else from the cloud.
void servePlaceOf(response& w, request& r, const std::string& key) {
  if (std::string root = rootOf(key); !root.empty()) {
    localPlace p(root, key);
    servePlace(w, r, p, r.value("path"));
    return;
  }
  if (!live(r)) return cloudProxy(w, r);
  // A stream of a place that is still on its way here ends once it lands, so the client reconnects
  // and finds it local.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  uint64_t waiting = landing(key, [cancel] { cancel->store(true); });
  cloudProxy(w, r, {.body = std::nullopt, .cancel = cancel.get()});
  unland(waiting);
}

const routes& machineRoutes() {
  static const routes table = [] {
    routes t;
    t.add("/api/repo/{id}/file/{key}/{path...}", [](response& w, request& r) { servePlaceOf(w, r, r.value("id")); });
    t.add("/api/users/{name}/file/{key}/{path...}",
          [](response& w, request& r) { servePlaceOf(w, r, "@" + r.value("name")); });
    t.add("/api/", [](response& w, request& r) { cloudProxy(w, r); });
    t.add("POST /{verb}", machineVerb);
    t.add("/", serveClient);
    return t;
  }();
  return table;
}

}  // namespace

bool quickOnMachine(const request& r) {
  return (r.method == "GET" || r.method == "HEAD") && !r.path.starts_with("/api/");
}

bool sameOrigin(const request& r) {
  std::string origin = r.head.get("Origin");
  return origin.empty() || origin == (r.tls ? "https://" : "http://") + r.host;
}

void serveMachine(response& w, request& r) {
  // Any page in a browser can send requests to a loopback port; only pages served from this port
  // itself may act on the machine.
  if (!sameOrigin(r)) {
    fault(w, "not yours", 403);
    return;
  }
  signedIn(tokenFromRequest(r));
  machineRoutes().serve(w, r);
}

}  // namespace vasp
