// The cloud entry's routes: sign-in, places by repository, account and explore, /open, and git.
#include "sidecar/cloud_entry.h"

#include <vector>

#include "base/route.h"
#include "cloud/sites.h"
#include "sidecar/open.h"

namespace vasp {

struct cloudEntry::table {
  routes t;
};

cloudEntry::cloudEntry(std::shared_ptr<signIn> signs, cloudDoors doors, gitLinks git)
    : signs_(std::move(signs)), doors_(std::move(doors)), git_(std::move(git)), routes_(std::make_shared<table>()) {
  auto& t = routes_->t;
  auto in = signs_;
  t.add("POST /api/token", [in](response& w, request& r) { in->token(w, r); });
  t.add("POST /api/login", [in](response& w, request& r) { in->login(w, r); });
  t.add("POST /api/logout", [in](response& w, request& r) { in->logout(w, r); });

  // Each request's place is built for the caller its token names; without a place the answer is
  // the same 404 whatever was asked.
  auto servePlaceOr404 = [](response& w, request& r, std::unique_ptr<place> p) {
    if (!p) return fault(w, "404 page not found", 404);
    servePlace(w, r, *p, r.value("path"));
  };
  auto repo = [this, servePlaceOr404](response& w, request& r) {
    servePlaceOr404(w, r, doors_.repo(r.value("id"), r.value("key"), signs_->caller(r)));
  };
  auto account = [this, servePlaceOr404](response& w, request& r) {
    servePlaceOr404(w, r, doors_.account(r.value("name"), signs_->caller(r)));
  };
  auto explore = [this, servePlaceOr404](response& w, request& r) {
    servePlaceOr404(w, r, doors_.explore(signs_->caller(r)));
  };
  t.add("/api/repo/{id}/file/{key}/{path...}", repo);
  t.add("/api/repo/{id}/file/{key}", repo);
  t.add("/api/users/{name}/file/{key}/{path...}", account);
  t.add("/api/users/{name}/file/{key}", account);
  t.add("/api/explore/{key}/{path...}", explore);
  t.add("/api/explore/{key}", explore);
  t.add("POST /open", [this](response& w, request& r) { openPlace(w, r); });
  t.add("/", [](response& w, request&) { fault(w, "404 page not found", 404); });
}

void cloudEntry::openPlace(response& w, request& r) {
  auto body = r.body(4096);
  if (!body) return fault(w, "404 page not found", 404);
  // The address on the first line, a folder word on the second.
  std::vector<std::string> lines(2);
  size_t at = 0;
  for (auto& l : lines) {
    if (at > body->size()) break;
    size_t end = std::min(body->find('\n', at), body->size());
    l = body->substr(at, end - at);
    at = end + 1;
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.back()))) l.pop_back();
    while (!l.empty() && std::isspace(static_cast<unsigned char>(l.front()))) l.erase(0, 1);
  }
  auto opened = doors_.open(lines[0], lines[1], signs_->caller(r));
  if (!opened.p) {
    // A place a word opens tells a caller without it that a word is needed, and nothing more.
    if (opened.worded) return fault(w, "word needed", 401);
    return fault(w, "no such address", 404);
  }
  answerOpen(w, r, *opened.p, opened.key);
}

void cloudEntry::serve(response& w, request& r) {
  // A live domain is a site, whatever its path: nothing of the service answers under it.
  if (serveSite(w, r)) return;
  if (gitPath(r.path)) return serveGit(w, r, git_);
  routes_->t.serve(w, r);
}

}  // namespace vasp
