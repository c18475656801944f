// Fuzzes route lookup with arbitrary methods and targets against a plain reference: every pattern is
// matched against the path on its own, and the most specific match must be the one the route table picks,
// with the same path values; without a match the table answers 405 with the right Allow list, or 404.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/recorder.h"
#include "base/route.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace vasp;
using values = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view patterns[] = {
    "/api/repo/{id}/file/{key}/{path...}",
    "/api/users/{name}/file/{key}/{path...}",
    "/api/",
    "POST /{verb}",
    "/api/repo/new",
    "GET /api/repo/{id}",
    "/api/repo/{id}",
    "HEAD /h",
    "GET /h",
    "/files/{p...}",
    "/files/{dir}/",
    "DELETE /files/{dir}/{name}",
    "PUT /a%20b/{x}",
    "GET /{a}/{b}/{c}",
    "POST /{a}/x/",
    "/",  // last, so that one table can leave it out and answer 404 and 405
};
constexpr size_t count = std::size(patterns);
constexpr std::string_view methods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "get"};

enum kind { literal, wild, rest };
struct part {
  kind k;
  std::string text;
};
struct reference {
  std::string method;
  std::vector<part> parts;
};

std::string segmentText(std::string_view seg) {
  std::string out;
  if (seg.find('%') != std::string_view::npos && unescape(seg, out)) return out;
  return std::string(seg);
}

reference parsePattern(std::string_view p) {
  reference r;
  if (auto sp = p.find(' '); sp != std::string_view::npos) r.method = p.substr(0, sp), p.remove_prefix(sp + 1);
  for (size_t pos = 1; pos <= p.size();) {
    size_t end = std::min(p.find('/', pos), p.size());
    std::string_view seg = p.substr(pos, end - pos);
    if (seg.empty()) r.parts.push_back({rest, ""});
    else if (seg.ends_with("...}")) r.parts.push_back({rest, std::string(seg.substr(1, seg.size() - 5))});
    else if (seg.front() == '{') r.parts.push_back({wild, std::string(seg.substr(1, seg.size() - 2))});
    else r.parts.push_back({literal, segmentText(seg)});
    pos = end + 1;
  }
  return r;
}

// pathMatches matches one pattern's path against raw path segments, filling the values it would set.
bool pathMatches(const reference& p, const std::vector<std::string_view>& segs, values& got) {
  got.clear();
  for (size_t i = 0; i < p.parts.size(); i++) {
    const part& pt = p.parts[i];
    if (i >= segs.size()) return false;
    if (pt.k == rest) {
      if (pt.text.empty()) return true;
      std::string v;
      for (size_t j = i; j < segs.size(); j++) v += (j > i ? "/" : "") + segmentText(segs[j]);
      got[pt.text] = v;
      return true;
    }
    if (pt.k == literal && segmentText(segs[i]) != pt.text) return false;
    if (pt.k == wild) {
      if (segs[i].empty() && i + 1 == segs.size()) return false;  // the empty segment after a trailing '/'
      got[pt.text] = segmentText(segs[i]);
    }
  }
  return p.parts.size() == segs.size();
}

// methodRank orders a pattern's method for a request: its own method, then GET for HEAD, then any method.
int methodRank(const reference& p, std::string_view method) {
  if (p.method == method) return 0;
  if (method == "HEAD" && p.method == "GET") return 1;
  return p.method.empty() ? 2 : 3;
}

struct table {
  routes rt;
  std::vector<reference> refs;
};

table makeTable(size_t n) {
  table t;
  for (size_t i = 0; i < n; i++) {
    t.rt.add(patterns[i], [i](response& w, request&) { w.write(std::to_string(i)); });
    t.refs.push_back(parsePattern(patterns[i]));
  }
  return t;
}

void check(const table& t, std::string_view method, std::string_view target) {
  auto r = record(std::string(method), std::string(target));
  std::vector<std::string_view> segs;
  std::string_view raw = r.req.rawPath;
  bool rooted = !raw.empty() && raw[0] == '/';
  for (size_t pos = 1; rooted && pos <= raw.size();) {
    size_t end = std::min(raw.find('/', pos), raw.size());
    segs.push_back(raw.substr(pos, end - pos));
    pos = end + 1;
  }

  // The most specific match: part kinds compared position by position, then the method's rank.
  long best = -1;
  std::vector<int> bestKey;
  values bestValues, got;
  std::vector<std::string> allow;
  bool pathMatched = false;
  for (size_t i = 0; i < t.refs.size() && rooted; i++) {
    if (!pathMatches(t.refs[i], segs, got)) continue;
    pathMatched = true;
    allow.push_back(t.refs[i].method);
    if (t.refs[i].method == "GET") allow.push_back("HEAD");
    int rank = methodRank(t.refs[i], method);
    if (rank == 3) continue;
    std::vector<int> key;
    for (auto& pt : t.refs[i].parts) key.push_back(pt.k);
    key.push_back(rank);
    if (best < 0 || key < bestKey) best = long(i), bestKey = key, bestValues = got;
  }

  const handler* h = t.rt.find(r.req);
  if (best < 0) {
    FUZZ_CHECK(h == nullptr, "%s %.*s: the table picked a handler where no pattern matches", r.req.method.c_str(),
               int(target.size()), target.data());
    FUZZ_CHECK(r.req.values.empty(), "values set without a match");
  } else {
    FUZZ_CHECK(h != nullptr, "%s %.*s: no handler, but \"%.*s\" matches", r.req.method.c_str(), int(target.size()),
               target.data(), int(patterns[best].size()), patterns[best].data());
    auto g = record("GET", "/");
    (*h)(*g.res, g.req);
    g.res->end();
    FUZZ_CHECK(g.rec->out == std::to_string(best), "%s %.*s: the table picked pattern %s, not \"%.*s\"",
               r.req.method.c_str(), int(target.size()), target.data(), g.rec->out.c_str(),
               int(patterns[best].size()), patterns[best].data());
    FUZZ_CHECK(r.req.values == bestValues, "%s %.*s: path values differ from the pattern's", r.req.method.c_str(),
               int(target.size()), target.data());
  }

  // Without a handler the table answers 405 when some pattern matches the path, listing the methods.
  auto s = record(std::string(method), std::string(target));
  t.rt.serve(*s.res, s.req);
  s.res->end();
  if (best >= 0) return;
  std::sort(allow.begin(), allow.end());
  allow.erase(std::unique(allow.begin(), allow.end()), allow.end());
  std::string want;
  for (auto& m : allow) want += (want.empty() ? "" : ", ") + m;
  int code = pathMatched ? 405 : 404;
  FUZZ_CHECK(s.rec->code == code, "%s %.*s: answered %d, not %d", r.req.method.c_str(), int(target.size()),
             target.data(), s.rec->code, code);
  if (code == 405)
    FUZZ_CHECK(s.rec->head().get("Allow") == want, "Allow is \"%s\", not \"%s\"", s.rec->head().get("Allow").c_str(),
               want.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const table all = makeTable(count), noRoot = makeTable(count - 1);
  if (size == 0) return 0;
  std::string_view method = methods[bytes[0] % std::size(methods)];
  std::string_view target(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  check(all, method, target);
  check(noRoot, method, target);
  return 0;
}
