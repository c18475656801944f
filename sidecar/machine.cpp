// serveMachine: the origin check every request passes, then the client's own files.
#include "sidecar/machine.h"

#include "base/content.h"
#include "sidecar/client.h"

namespace vasp {

namespace {

// serveClient answers a GET or HEAD from the client's files. A path that names no file gets the
// client's index page, which routes by the address itself once loaded.
void serveClient(response& w, request& r) {
  const auto& files = *client();
  w.head().set("Cache-Control", "no-cache");
  result<treeFile> got = fail(treeMissing());
  std::string name;
  if (auto clean = cleanTreeName(r.path); clean && !clean->empty()) {
    name = *clean;
    got = files.load(name);
  }
  if (!got) {
    name = "index.html";
    w.head().set("Content-Type", "text/html; charset=utf-8");
    got = files.load(name);
  }
  if (!got) {
    w.head().del("Content-Type");
    fault(w, "404 page not found", 404);
    return;
  }
  serveContent(w, r, name, got->mtime, memorySource(got->bytes()));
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
  if (r.method != "GET" && r.method != "HEAD") {
    fault(w, "method not allowed", 405);
    return;
  }
  serveClient(w, r);
}

}  // namespace vasp
