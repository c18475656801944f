// serveMachine: the origin check every request passes, then the client's own files.
#include "sidecar/machine.h"

#include "sidecar/serve_client.h"

namespace vasp {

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
  serveClient(w, r);
}

}  // namespace vasp
