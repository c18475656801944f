// Git over HTTP through `git http-backend`: who may fetch and push, a minimal environment for the
// backend, its CGI answer streamed back, and what a push leaves behind.
#include "sidecar/git_http.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "base/git.h"
#include "base/git_wire.h"
#include "base/process.h"
#include "store/valid_name.h"

namespace vasp {

namespace {

struct gitTarget {
  std::string owner, name, rest;  // rest: "info/refs", "git-upload-pack" or "git-receive-pack"
};

std::optional<gitTarget> targetOf(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  gitTarget t{std::string(path.substr(0, slash)), "", ""};
  path.remove_prefix(slash + 1);
  slash = path.find('/');
  if (slash == std::string_view::npos || !path.substr(0, slash).ends_with(".git")) return std::nullopt;
  t.name = std::string(path.substr(0, slash - 4));
  t.rest = std::string(path.substr(slash + 1));
  return t;
}

// refsOf is every ref of the repository with the commit it points at.
std::map<std::string, std::string> refsOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  auto listed = gitAt(dir, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads"});
  if (!listed) return out;
  std::istringstream lines(*listed);
  for (std::string l; std::getline(lines, l);)
    if (auto sp = l.find(' '); sp != std::string::npos) out[l.substr(0, sp)] = l.substr(sp + 1);
  return out;
}

// movedBranches names the branches whose commit differs between two listings (added and removed too).
std::vector<std::string> movedBranches(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  auto add = [&](const std::string& ref) {
    std::string b = ref.substr(std::string_view("refs/heads/").size());
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  };
  for (auto& [ref, id] : after)
    if (auto it = before.find(ref); it == before.end() || it->second != id) add(ref);
  for (auto& [ref, id] : before)
    if (!after.contains(ref)) add(ref);
  return out;
}

void askCredentials(response& w) {
  w.head().set("WWW-Authenticate", "Basic realm=\"quorbel\", charset=\"UTF-8\"");
  fault(w, "credentials needed", 401);
}

// cgiAnswer turns the backend's output into the response: its header lines (a "Status" line among
// them) up to the first empty line, then the body as it comes.
class cgiAnswer {
 public:
  explicit cgiAnswer(response& w) : w_(w) {}
  bool piece(std::string_view data) {
    if (inBody_) return w_.write(data);
    head_.append(data);
    size_t end = head_.find("\r\n\r\n"), skip = 4;
    if (size_t lf = head_.find("\n\n"); lf != std::string::npos && (end == std::string::npos || lf < end))
      end = lf, skip = 2;
    if (end == std::string::npos) return head_.size() < 64 * 1024;
    std::istringstream lines(head_.substr(0, end));
    for (std::string l; std::getline(lines, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      auto colon = l.find(':');
      if (colon == std::string::npos) continue;
      std::string name = l.substr(0, colon), value = l.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (sameName(name, "Status")) w_.status(std::atoi(value.c_str()));
      else w_.head().set(name, value);
    }
    inBody_ = true;
    std::string rest = head_.substr(end + skip);
    head_.clear();
    return rest.empty() || w_.write(rest);
  }
  bool started() const { return inBody_; }

 private:
  response& w_;
  std::string head_;
  bool inBody_ = false;
};

}  // namespace

bool gitPath(std::string_view path) {
  auto t = targetOf(path);
  return t.has_value();
}

bool basicAuth(const request& r, std::string& user, std::string& password) {
  return basicCredentials(r.head.get("Authorization"), user, password);
}

void serveGit(response& w, request& r, const gitLinks& links) {
  auto t = targetOf(r.path);
  if (!t) return fault(w, "404 page not found", 404);

  std::string service;
  if (t->rest == "info/refs" && r.method == "GET") {
    auto [s, given] = r.queryValue("service");
    if (s == "git-upload-pack" || s == "git-receive-pack") service = s;
  } else if (r.method == "POST" && (t->rest == "git-upload-pack" || t->rest == "git-receive-pack")) {
    service = t->rest;
  }
  bool push = service == "git-receive-pack";

  std::string caller, user, password;
  bool shown = basicAuth(r, user, password);
  if (shown) {
    caller = links.whose(password);
    // Credentials that name no account, or another one than the token's, count as none given.
    if (caller.empty() || caller != user) return askCredentials(w);
  }

  bool named = validNamePart(t->owner) && validNamePart(t->name);
  std::string dir = named ? links.folder(t->owner, t->name) : "";
  bool open = !dir.empty() && links.rank(t->owner, t->name, "") >= 1;
  bool allowed = false;
  if (!dir.empty() && !service.empty()) {
    int rank = links.rank(t->owner, t->name, caller);
    allowed = push ? !caller.empty() && rank >= 3 : rank >= 2 || open;
  }
  if (!allowed) {
    // git offers credentials only when told 401. An anonymous caller is told so for anything that is
    // not public, whether or not it exists; only a public repository's own paths say 404 to them.
    if (caller.empty() && !(open && service.empty())) return askCredentials(w);
    return fault(w, "404 page not found", 404);
  }

  std::string git = gitFound();
  if (git.empty()) return fault(w, "server error", 500);
  std::string gitDir = git.substr(0, git.rfind('/'));
  // The backend sees nothing of this process's environment: no token, no inherited secret, no
  // configuration but the repository's own.
  std::vector<std::string> env{
      "PATH=" + gitDir + ":/usr/bin:/bin",
      "GIT_PROJECT_ROOT=" + dir,
      "PATH_INFO=/.git/" + t->rest,
      "REQUEST_METHOD=" + r.method,
      "QUERY_STRING=" + (t->rest == "info/refs" ? "service=" + service : std::string()),
      "GIT_HTTP_EXPORT_ALL=1",
      "GIT_CONFIG_NOSYSTEM=1",
      "GIT_CONFIG_GLOBAL=/dev/null",
      "HOME=/nonexistent",
      "REMOTE_ADDR=" + r.remote.substr(0, r.remote.rfind(':')),
  };
  if (!caller.empty()) env.push_back("REMOTE_USER=" + caller);
  if (auto v = r.head.get("Content-Type"); !v.empty()) env.push_back("CONTENT_TYPE=" + v);
  if (auto v = r.head.get("Content-Length"); !v.empty()) env.push_back("CONTENT_LENGTH=" + v);
  if (auto v = r.head.get("Content-Encoding"); !v.empty()) env.push_back("HTTP_CONTENT_ENCODING=" + v);
  if (auto v = r.head.get("Git-Protocol"); !v.empty()) env.push_back("HTTP_GIT_PROTOCOL=" + v);

  bool posted = r.method == "POST";
  // What a push moves is read from its commands as they pass by, and checked against the branches
  // once the answer has gone: no git runs before the backend. A compressed body is not read: then
  // the branches are listed before and after.
  bool watching = push && posted, plain = r.head.get("Content-Encoding").empty();
  std::map<std::string, std::string> before, wanted;
  std::string commands;
  bool read = false;
  if (watching && !plain) before = refsOf(dir);

  cgiAnswer answer(w);
  runOptions o;
  o.env = std::move(env);
  o.clean = true;
  o.dir = dir;
  o.limit = std::chrono::seconds(600);
  o.sink = [&](std::string_view piece) { return answer.piece(piece); };
  if (posted) {
    o.feed = [&](char* buf, size_t n) -> size_t {
      auto got = r.read(buf, n);
      size_t k = got ? *got : 0;
      if (watching && plain && !read) {
        commands.append(buf, k);
        read = pushCommands(commands, wanted) || k == 0 || commands.size() > (1 << 20);
        if (read) commands.clear();
      }
      return k;
    };
  }
  auto done = runFull(git, {"http-backend"}, o);
  if (!answer.started()) {
    if (!w.sent()) fault(w, "server error", 500);
  }
  w.end();
  (void)done;

  if (watching && links.received) {
    std::vector<std::string> moved;
    if (plain) {
      auto now = refsOf(dir);
      static const std::string zero(40, '0');
      for (auto& [ref, id] : wanted) {
        if (!ref.starts_with("refs/heads/")) continue;
        auto it = now.find(ref);
        bool landed = id == zero ? it == now.end() : it != now.end() && it->second == id;
        if (landed) moved.push_back(ref.substr(11));
      }
    } else {
      moved = movedBranches(before, refsOf(dir));
    }
    if (!moved.empty()) links.received(t->owner, t->name, moved);
  }
}

}  // namespace vasp
