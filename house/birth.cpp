// Births: a new folder of a house becomes a repository of the account on the cloud and is pushed
// there with its history. A claim keeps a folder from being born, or cloned, twice at once.
#include <mutex>
#include <set>

#include <boost/json.hpp>

#include "base/json.h"
#include "house/cloud_git.h"
#include "house/cloud_link.h"
#include "house/git_work.h"
#include "house/roots.h"
#include "live/events.h"

namespace vasp {

namespace {

std::set<std::string>& births() {
  static auto* s = new std::set<std::string>;
  return *s;
}

// ownClaim releases a claim when the work that took it ends, however it ends.
struct ownClaim {
  std::string path;
  ~ownClaim() { released(path); }
};

// firstCommit commits everything in dir as its first commit. A machine where git knows nobody (no
// user.name or user.email anywhere) would refuse, and the folder would never be born, so it is then
// made in the account's name.
bool firstCommit(const std::string& owner, const std::string& dir) {
  if (!gitTrimmed(dir, {}, {"add", "-A"})) return false;
  std::vector<std::string> args{"commit", "-q", "--allow-empty", "-m", "Initial commit"};
  if (gitTrimmed(dir, {}, args)) return true;
  std::string host = cloudOrigin();
  if (auto at = host.find("://"); at != std::string::npos) host = host.substr(at + 3);
  host = host.substr(0, host.find_first_of(":/"));
  std::string mail = owner + "@" + (host.empty() ? "localhost" : host);
  return gitTrimmed(dir,
                    {"GIT_AUTHOR_NAME=" + owner, "GIT_AUTHOR_EMAIL=" + mail, "GIT_COMMITTER_NAME=" + owner,
                     "GIT_COMMITTER_EMAIL=" + mail},
                    args)
      .has_value();
}

// cardID is the "id" of the card the cloud answers for an existing repository, "" when there is none.
std::string cardID(const cloudReply& got) {
  if (got.status != 200) return "";
  auto v = parseJSON(got.body);
  if (!v || !v->is_object()) return "";
  auto& o = v->as_object();
  // A folder's listing carries its card under "self"; a card alone carries "id" itself.
  const boost::json::object* card = &o;
  if (auto* self = o.if_contains("self"); self && self->is_object()) card = &self->as_object();
  auto* id = card->if_contains("id");
  return id && id->is_string() ? std::string(id->as_string()) : "";
}

}  // namespace

bool claimed(const std::string& path) {
  std::lock_guard g(housesLock());
  return !births().insert(path).second;
}

bool birthingAt(const std::string& path) {
  std::lock_guard g(housesLock());
  return births().contains(path);
}

void released(const std::string& path) {
  std::lock_guard g(housesLock());
  births().erase(path);
}

void birthRoot(const houseRef& h, const std::string& dir) {
  if (!h || claimed(dir)) return;
  ownClaim claim{dir};
  const auto creds = credsOf(*h);
  // A repository made just now has no commit yet, so git need not be asked.
  bool fresh = !gitTrimmed(dir, {}, {"rev-parse", "--git-dir"});
  if (fresh && !gitTrimmed(dir, {}, {"init", "-q", "-b", "main"})) return;
  bool committed = !fresh && gitTrimmed(dir, {}, {"rev-parse", "--verify", "-q", "HEAD"});
  if (!committed && !firstCommit(creds.owner, dir)) return;
  if (creds.token.empty()) return;  // nothing can be made on the cloud; a later adopt tries again

  std::string name = nameOfFolder(dir);
  std::string key = folderKey(dir);
  if (!gitTrimmed(dir, {}, {"config", "quorbel.id", key})) return;
  auto made = cloudDo(h->root, "PUT", cloudPath(name) + "/", key, {});
  if (made.status != 204) {
    // The name may be taken already: the folder then joins that repository.
    headers json;
    json.set("Accept", "application/json");
    auto card = cloudDo(h->root, "GET", cloudPath(name) + "/", "", json);
    std::string id = cardID(card);
    if (id.empty()) return;  // stays without a remote; adopt tries again later
    if (id != key) {
      if (!gitTrimmed(dir, {}, {"config", "quorbel.id", id})) return;
      rekey(key, id, dir);
    }
  }
  if (!setRemote(creds.env, dir, "quorbel", remoteOf(creds.owner, name))) return;
  if (gitTrimmed(dir, creds.env, {"push", "-q", "-u", "quorbel", "HEAD"})) {
    emit(h->key, "tree", {{"paths", boost::json::array{boost::json::string(name)}}});
    return;
  }
  // Unpushed, the folder counts as unborn again, so the next adopt pushes it again; its commits and
  // files stay as they were.
  (void)gitTrimmed(dir, {}, {"remote", "remove", "quorbel"});
}

}  // namespace vasp
