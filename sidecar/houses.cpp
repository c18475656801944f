// The houses and the cloud link plugged into the sidecar at start-up, and places by address.
#include "sidecar/houses.h"

#include <chrono>
#include <thread>

#include "house/cloud_link.h"
#include "house/house.h"
#include "sidecar/desk.h"
#include "sidecar/proxy.h"
#include "sidecar/token.h"
#include "store/local_place.h"

namespace vasp {

std::string callerToken(const request& r) {
  std::string token = tokenFromRequest(r);
  // A page always names itself (browsers send Sec-Fetch-Site, and Origin with writes): one without a
  // token is signed out and stays so.
  if (!token.empty() || r.head.has("Sec-Fetch-Site") || r.head.has("Origin")) return token;
  return machineToken();
}

void knockAddress(response& w, request& r, std::string_view address, std::string_view rest) {
  std::string token = callerToken(r);
  std::string where(address);
  // The explore listing is the cloud's own, whatever folder this machine may have of that name.
  if (auto spot = where == "/explore" ? std::nullopt : placeHere(where, token)) {
    localPlace p(spot->root, spot->key);
    return servePlace(w, r, p, rest);
  }
  // Not held here (or still on its way): the cloud answers for it, as the caller.
  std::string place = cloudKnock(where, token);
  if (place.empty()) return fault(w, "no such address", 404);
  proxyOptions o;
  o.path = place + "/" + cloudPath(rest);
  o.token = token;
  cloudProxy(w, r, o);
}

void plugCloud() {
  auto& c = cloudLink();
  c.origin = cloudBase;
  c.token = machineToken;
  c.trash = [](const std::string& folder) { trash(folder); };
  c.waitSignedIn = [] {
    while (!waitSignedIn(std::chrono::hours(1))) {
    }
  };

  auto& l = localLink();
  l.who = [] { return meWith(machineToken()); };
  l.token = machineToken;
  l.knock = knockAddress;

  plugHouses();
  plugBridges();
}

void keepHouses() { std::thread(keepEveryHouse).detach(); }

}  // namespace vasp
