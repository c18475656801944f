// Fetches: a repository of the account on the cloud is cloned into the house. The clone is made
// beside the house's folders, under .vasp/, and moved in only once it is whole, so that a clone cut
// off (or a sidecar that stops mid-clone) never leaves a half-made folder for adopt to take in.
#include <filesystem>

#include <boost/json.hpp>

#include "cloud/names.h"
#include "house/cloud_git.h"
#include "house/cloud_link.h"
#include "house/git_work.h"
#include "house/roots.h"
#include "live/events.h"
#include "store/store.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

bool mayFetch(house& h, const std::string& name) {
  if (mine(h)) return true;
  if (!hear(h)) return false;
  std::string r = role(h, name);
  return r == "edit" || r == "own";
}

}  // namespace

result<> fetchRoot(const houseRef& h, const std::string& name) {
  // The name comes from an address: it must name a repository, never a path (no "..", no "/").
  if (!h || !validRepoName(name) || name.find('@') != std::string::npos) return fail(noSuchPath());
  if (!mayFetch(*h, name)) return fail(noSuchPath());
  std::string dir = h->root + "/" + name;
  follow(h);  // a repository renamed on the cloud moves its folder here instead of being cloned again
  std::error_code ec;
  if (fs::exists(dir, ec)) return {};
  if (claimed(dir)) return fail(noSuchPath());
  struct release {
    std::string dir;
    ~release() { released(dir); }
  } claim{dir};

  std::string spool = h->root + "/.vasp/fetching";
  std::string into = spool + "/" + name;
  fs::remove_all(into, ec);  // what an earlier clone cut off left behind
  fs::create_directories(spool, ec);
  std::vector<std::string> args{"clone", "-q", "-o", "quorbel"};
  if (std::string id = idOf(*h, name); !id.empty()) args.insert(args.end(), {"-c", "quorbel.id=" + id});
  const auto creds = credsOf(*h);
  args.insert(args.end(), {"--", remoteOf(creds.owner, name), into});
  if (!gitTrimmed(spool, creds.env, args)) {
    fs::remove_all(into, ec);
    return fail(noSuchPath());
  }
  // Whatever took the name meanwhile is kept; the clone gives way.
  if (!fs::exists(dir, ec)) fs::rename(into, dir, ec);
  if (ec || fs::exists(into, ec)) {
    fs::remove_all(into, ec);
    return fail(noSuchPath());
  }
  landed(folderKey(dir));
  emit(h->key, "tree", {{"paths", boost::json::array{boost::json::string(name)}}});
  return {};
}

}  // namespace vasp
