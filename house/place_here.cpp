// Opening places on this machine by address: an account's house, a repository's checkout in it
// (cloned first when needed), or any absolute folder. Landings tell a waiter when a clone arrived.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "base/http.h"
#include "cloud/names.h"
#include "house/cloud_link.h"
#include "house/keeper.h"
#include "house/roots.h"
#include "store/disk_card.h"
#include "store/place.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

// ownerWord tells whether owner can name a house: a folder under the shelf, never a path out of it.
bool ownerWord(const std::string& owner) {
  return !owner.empty() && owner.find_first_of("/\\") == std::string::npos && validCloudPart(owner);
}

// signedInAs is the account name the cloud gives the token, from the place it opens for "@".
std::string signedInAs(const std::string& token) {
  std::string place = cloudKnock("@", token);
  const std::string_view users = "/api/users/";
  if (!place.starts_with(users)) return "";
  std::string_view rest = std::string_view(place).substr(users.size());
  std::string name;
  if (!unescape(rest.substr(0, rest.find('/')), name) || name.empty()) return "";
  knownAs("@" + name, token, place);  // the next lookup of the account by name needs no request
  return name;
}

}  // namespace

std::optional<localSpot> placeHere(const std::string& address, const std::string& token) {
  std::string at = address;
  if (at == "@") {
    if (token.empty()) return std::nullopt;
    std::string name = signedInAs(token);
    if (name.empty()) return std::nullopt;
    at = "@" + name;
  }
  if (at.starts_with("/")) {
    auto opened = openRoot(at);
    if (!opened) return std::nullopt;
    return localSpot{opened->root, opened->key};
  }
  auto [owner, rest] = addressParts(at);  // one leading "@" dropped, split at the first "/"
  if (!ownerWord(owner)) return std::nullopt;
  if (!houseOf(owner) && !houseKnown(owner)) {
    // A house this machine never had is made only for an account the cloud knows.
    if (token.empty() || cloudKnock("@" + owner, token).empty()) return std::nullopt;
  }
  auto h = addHouse(owner, token);
  if (!h) return std::nullopt;
  if (!rest.empty()) return projectIn(h, rest);
  return localSpot{h->root, h->key};
}

std::optional<localSpot> projectIn(const houseRef& h, const std::string& name) {
  if (!h || !validRepoName(name)) return std::nullopt;
  std::string base(baseOf(name)), branch(branchOf(name));
  std::string dir = h->root + "/" + base;
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    // Not here yet: it is cloned in the background and a page asks again. A page asking while the
    // clone runs starts no second one.
    if (!birthingAt(dir)) std::thread([h, base] { (void)fetchRoot(h, base); }).detach();
    return std::nullopt;
  }
  if (!branch.empty() && !checkout(dir, branch)) return std::nullopt;
  auto opened = openRoot(dir);
  if (!opened) return std::nullopt;
  return localSpot{opened->root, opened->key};
}

std::string checkoutOf(const std::string& address, const std::string& token) {
  auto [owner, rest] = addressParts(address);
  if (!ownerWord(owner)) return "";
  auto h = addHouse(owner, token);
  if (!h) return "";
  if (rest.empty()) return h->root;
  if (!validRepoName(rest)) return "";
  std::error_code ec;
  if (!fs::exists(h->root + "/" + std::string(baseOf(rest)), ec) && !fetchRoot(h, std::string(baseOf(rest))))
    return "";
  auto spot = projectIn(h, rest);
  return spot ? spot->root : "";
}

bool landing(const std::string& key, std::chrono::milliseconds limit) {
  struct signal {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
  };
  auto s = std::make_shared<signal>();
  uint64_t id = landing(key, [s] {
    std::lock_guard g(s->mu);
    s->fired = true;
    s->cv.notify_all();
  });
  bool fired;
  {
    std::unique_lock g(s->mu);
    fired = s->cv.wait_for(g, limit, [&] { return s->fired; });
  }
  unland(id);
  return fired;
}

}  // namespace vasp
