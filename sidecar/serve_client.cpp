// Serving the web client: one app page for every address the client routes itself, its own files with
// their cache rules, the way back into a place for pages shown inside one, and live reload.
#include "sidecar/serve_client.h"

#include <boost/url/parse.hpp>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "base/accept.h"
#include "base/content.h"
#include "base/timer.h"
#include "outline/blob.h"
#include "sidecar/client.h"

namespace vasp {

namespace {

// Read once before anything runs: whether pages reload themselves while the client is being worked on.
const bool liveReloadFlag = [] {
  const char* v = std::getenv("QUORBEL_EDITS");
  return v && *v;
}();

constexpr std::string_view reloadScript =
    "<script>new EventSource('/?edits').onmessage=e=>{const was=sessionStorage.src;sessionStorage.src=e.data;"
    "if(was&&was!==e.data)location.reload()}</script>";

constexpr auto editsEvery = std::chrono::milliseconds(300);

std::string base36(int64_t n) {
  // The magnitude as unsigned, so that the most negative sum has one too.
  uint64_t m = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  std::string out;
  do {
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[m % 36]);
    m /= 36;
  } while (m);
  if (n < 0) out.insert(out.begin(), '-');
  return out;
}

// edits is one open edits stream: the kept response and the last stamp it was sent. Each tick checks
// the stamp and books the next; the client going away stops the chain.
struct edits : std::enable_shared_from_this<edits> {
  std::mutex mu;
  std::shared_ptr<response> w;
  std::optional<std::string> last;
  std::shared_ptr<timer> next;

  void tick() {
    {
      std::lock_guard g(mu);
      if (!w) return;
    }
    std::string stamp = srcStamp();  // outside the lock: the walk reads the disk
    std::lock_guard g(mu);
    if (!w) return;
    // offer never waits: a client that cannot take the line now gets it on a later tick.
    if (stamp != last && w->offer("data: " + stamp + "\n\n")) last = stamp;
    next = after(editsEvery, [self = shared_from_this()] { self->tick(); });
  }

  void stop() {
    std::shared_ptr<response> ending;
    {
      std::lock_guard g(mu);
      ending = std::move(w);
      if (next) next->cancel();
      next = nullptr;
    }
  }
};

}  // namespace

bool liveReload() { return liveReloadFlag; }

std::string stampOf(const tree& t) {
  uint64_t sum = 0;  // unsigned, so that the sum wraps as the stamp's definition wants
  t.walk([&](const std::string& path) {
    auto st = t.stat(path);
    if (!st || st->dir) return;
    sum += uint64_t(st->mtime ^ st->size);
  });
  return base36(int64_t(sum));
}

std::string srcStamp() { return stampOf(*client()); }

result<std::string> appPage() {
  auto page = client()->load("index.html");
  if (!page) return fail(page.error());
  std::string text(page->bytes());
  if (!liveReloadFlag) return text;
  if (auto at = text.find("</head>"); at != std::string::npos) text.insert(at, reloadScript);
  return text;
}

void sendPage(response& w, const std::string& page) {
  w.head().set("Content-Type", "text/html; charset=utf-8");
  w.head().set("Cache-Control", "no-cache");
  w.status(200);
  w.write(page);
}

void serveEdits(response& w, request& r) {
  w.head().set("Content-Type", "text/event-stream");
  w.head().set("Cache-Control", "no-cache");
  auto e = std::make_shared<edits>();
  e->w = w.keep();
  r.onGone([weak = std::weak_ptr<edits>(e)] {
    if (auto e = weak.lock()) e->stop();
  });
  // Even the first stamp is taken on the timer thread, so the connection thread never walks the files.
  std::lock_guard g(e->mu);
  if (e->w) e->next = after(std::chrono::milliseconds(0), [e] { e->tick(); });
}

std::string placeRoot(const std::string& path) {
  // At most 7 pieces: the last one keeps whatever "/" it holds.
  std::vector<std::string_view> p;
  std::string_view rest = path;
  while (p.size() < 6) {
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) break;
    p.push_back(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  p.push_back(rest);
  if (p.size() < 4 || !p[0].empty() || p[1] != "api") return "";
  auto join = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out.append(i ? "/" : "").append(p[i]);
    return out;
  };
  if (p[2] == "explore") return join(4);
  if (p.size() >= 6 && (p[2] == "repo" || p[2] == "users") && p[4] == "file") return join(6);
  return "";
}

bool backInPlace(response& w, request& r) {
  if (r.method != "GET") return false;
  std::string referer = r.head.get("Referer");  // the parsed view points into it
  auto ref = boost::urls::parse_uri_reference(referer);
  if (!ref || ref->encoded_host_and_port() != r.host) return false;
  std::string root = placeRoot(std::string(ref->encoded_path()));
  if (root.empty()) return false;
  std::string to = root + r.rawPath;
  if (!r.query.empty()) to += "?" + r.query;
  w.head().set("Location", to);
  w.status(307);
  w.end();
  return true;
}

bool vaspAsset(response& w, request& r) {
  if (r.path == "/") return false;
  std::string_view name = r.path;
  if (name.starts_with('/')) name.remove_prefix(1);
  auto got = client()->load(name);
  if (!got) return false;
  // The 3-D library changes only with a release; everything else may change under a running page.
  bool three = r.path.starts_with("/vendor/three/");
  w.head().set("Cache-Control", three ? "public, max-age=31536000, immutable" : "no-cache");
  if (r.path == "/views/box.js") w.head().set("Content-Security-Policy", "default-src 'none'; script-src blob:");
  // The blob id is the strong validator of the bytes; each compressed form is another representation
  // of them and so has a tag of its own.
  std::string tag = got->blob.empty() ? blobID(got->bytes()) : std::string(got->blob);
  std::string_view bytes = got->bytes();
  if (!got->gzip.empty() || !got->br.empty()) {
    w.head().set("Vary", "Accept-Encoding");
    std::string coding = pickCoding(r.head.get("Accept-Encoding"), !got->br.empty(), !got->gzip.empty());
    if (!coding.empty()) {
      bytes = coding == "br" ? got->br : got->gzip;
      w.head().set("Content-Encoding", coding);
      tag += "+" + coding;
    }
  }
  w.head().set("ETag", "\"" + tag + "\"");
  serveContent(w, r, name, got->mtime, memorySource(bytes));
  return true;
}

std::string pickCoding(std::string_view acceptEncoding, bool br, bool gzip) {
  double b = br ? codingWeight(acceptEncoding, "br") : 0;
  double g = gzip ? codingWeight(acceptEncoding, "gzip") : 0;
  if (b > 0 && b >= g) return "br";  // the smaller form wins a tie
  if (g > 0) return "gzip";
  return "";
}

void serveClient(response& w, request& r) {
  if (r.method != "GET") {
    fault(w, "method not allowed", 405);
    return;
  }
  if (liveReloadFlag && r.path == "/" && r.queryValue("edits").second) {
    serveEdits(w, r);
    return;
  }
  if (backInPlace(w, r) || vaspAsset(w, r)) return;
  auto page = appPage();
  if (!page) {
    fault(w, "404 page not found", 404);
    return;
  }
  sendPage(w, *page);
}

}  // namespace vasp
