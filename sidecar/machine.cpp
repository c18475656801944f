// serveMachine: the origin check and sign-in every request passes, then the machine's route table.
#include "sidecar/machine.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "base/route.h"
#include "house/roots.h"
#include "live/stream.h"
#include "sidecar/proxy.h"
#include "sidecar/serve.h"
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
  proxyOptions o;
  o.cancel = cancel.get();
  cloudProxy(w, r, o);
  unland(waiting);
}

// accountKey is the stream key of an account's place, "@" and its name.
std::string accountKey(std::string name) { return name.insert(0, 1, '@'); }

const routes& machineRoutes() {
  static const routes table = [] {
    routes t;
    t.add("/api/repo/{id}/file/{key}/{path...}", [](response& w, request& r) { servePlaceOf(w, r, r.value("id")); });
    t.add("/api/users/{name}/file/{key}/{path...}",
          [](response& w, request& r) { servePlaceOf(w, r, accountKey(r.value("name"))); });
    // A place's own URL, as /open answers it, names its top folder without the final "/".
    t.add("/api/repo/{id}/file/{key}", [](response& w, request& r) { servePlaceOf(w, r, r.value("id")); });
    t.add("/api/users/{name}/file/{key}",
          [](response& w, request& r) { servePlaceOf(w, r, accountKey(r.value("name"))); });
    t.add("/api/", [](response& w, request& r) { cloudProxy(w, r); });
    t.add("POST /{verb}", machineVerb);
    t.add("/", serveClient);
    return t;
  }();
  return table;
}

}  // namespace

// smallPlaceFile tells a read of a small plain file of a place held here: such a read is answered from
// the page cache in microseconds, far less than handing it to another thread costs. Anything that may
// run git (revisions), parse (node paths), list or stream goes to the handler threads.
bool smallPlaceFile(const request& r) {
  static constexpr size_t quickSize = 64 * 1024;
  if (!r.query.empty() || r.path.ends_with('/') || r.head.get("Accept").find("text/event-stream") != std::string::npos)
    return false;
  std::string_view p = r.path;
  bool repo = p.starts_with("/api/repo/");
  if (!repo && !p.starts_with("/api/users/")) return false;
  p.remove_prefix(repo ? 10 : 11);
  auto slash = p.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string key;
  if (!repo) key += '@';
  key.append(p.substr(0, slash));
  p.remove_prefix(slash + 1);
  if (!p.starts_with("file/")) return false;
  p.remove_prefix(5);
  slash = p.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view rest = p.substr(slash + 1);
  if (rest.empty() || rest.find('@') != std::string_view::npos || rest.find("/.") != std::string_view::npos ||
      rest.starts_with('.'))
    return false;
  std::string root = rootOf(key);
  if (root.empty()) return false;
  struct stat st;
  std::string file = root + "/" + std::string(rest);
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= quickSize;
}

bool quickOnMachine(const request& r) {
  if (r.method != "GET" && r.method != "HEAD") return false;
  return !r.path.starts_with("/api/") || smallPlaceFile(r);
}

bool ownHost(const request& r) {
  // The announced address is "http://127.0.0.1:PORT"; the port is what follows its last colon.
  std::string own = announced();
  auto colon = own.rfind(':');
  if (colon == std::string::npos) return false;
  std::string_view port = std::string_view(own).substr(colon);
  std::string_view host = r.host;
  if (!host.ends_with(port)) return false;
  host.remove_suffix(port.size());
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool sameOrigin(const request& r) {
  std::string origin = r.head.get("Origin");
  return origin.empty() || origin == (r.tls ? "https://" : "http://") + r.host;
}

void serveMachine(response& w, request& r) {
  // A page of another site may reach this port through a name it points at 127.0.0.1 (DNS
  // rebinding); its requests then carry that name as Host and its own origin matches it. Only
  // requests addressed to this port by a loopback name are served.
  if (!ownHost(r)) {
    fault(w, "not yours", 421);
    return;
  }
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
