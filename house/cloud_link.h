// The cloud link: finding the cloud place of a local folder, asking it things with the machine's
// token, giving git the account's credentials, opening places on this machine by address, births,
// fetches and follows of a house's folders, and the bridges that relay the cloud's live events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/http.h"
#include "house/house.h"
#include "store/hooks.h"
#include "store/store.h"

namespace vasp {

// cloudLinks is what the link asks of the sidecar: the cloud's origin (scheme and host, no trailing
// "/"), the machine token, moving a folder to the desktop's recycle bin. Set at start-up.
struct cloudLinks {
  std::function<std::string()> origin;
  std::function<std::string()> token;
  std::function<void(const std::string& folder)> trash;
};
cloudLinks& cloudLink();

// Addressing and requests.
std::string cloudLine(const std::string& root);
std::string cloudKnock(const std::string& line, const std::string& token);
cloudReply cloudAnswer(const std::string& line, const std::string& token);
struct cloudWhere {
  std::string place, token;
  bool ok = false;
};
cloudWhere cloudPlace(const std::string& root);
cloudReply placeDo(const std::string& place, const std::string& token, std::string_view method,
                   std::string_view path, std::string_view body, const headers& head);
cloudReply cloudDo(const std::string& root, std::string_view method, std::string_view path,
                   std::string_view body, const headers& head);
std::string cloudPath(std::string_view path);
// relayCloud forwards r to the cloud place of root and answers with what the cloud said; 0 (and
// nothing written) when the cloud could not be asked.
int relayCloud(response& w, request& r, const std::string& root, std::string_view path);

// cloudStore is the store of owner's home on the cloud, asked about the local folder root.
std::shared_ptr<store> cloudStore(const std::string& root, const std::string& owner);

// credEnv is what git needs to offer owner's token to the cloud's host, and to no other host.
std::vector<std::string> credEnv(const std::string& owner, const std::string& token);

// Opening places here.
struct localSpot {
  std::string root, key;
};
std::optional<localSpot> placeHere(const std::string& address, const std::string& token);
std::optional<localSpot> projectIn(const houseRef& h, const std::string& name);
// checkoutOf is the folder of an address on this machine, cloned first when needed; "" when none.
std::string checkoutOf(const std::string& address, const std::string& token);

// Births, fetches and follows.
bool claimed(const std::string& path);
bool birthingAt(const std::string& path);
void released(const std::string& path);
void birthRoot(const houseRef& h, const std::string& dir);
result<> fetchRoot(const houseRef& h, const std::string& name);
void follow(const houseRef& h);

// landing waits until landed(key) is called (a clone of that place arrived) or limit passes.
bool landing(const std::string& key, std::chrono::milliseconds limit);
void landed(const std::string& key);

// Bridges: while a stream is open on a local place linked to the cloud, its cloud copy's events are
// relayed into it. bridgeAcquire returns the release.
std::function<void()> bridgeAcquire(const std::string& root, const std::string& key, const std::string& session);
bool bridgedAway(std::string_view key);

// plugBridges makes streams on local places bridge their cloud copies, cursors go up to the cloud,
// and chats of local checkouts go through the cloud (kept here too). Call once at start-up.
void plugBridges();

}  // namespace vasp
