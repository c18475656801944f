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
// "/"), the machine token, moving a folder to the desktop's recycle bin. Set at start-up. waitSignedIn
// blocks until the machine has signed in for the first time; unset, it counts as signed in already.
struct cloudLinks {
  std::function<std::string()> origin;
  std::function<std::string()> token;
  std::function<void(const std::string& folder)> trash;
  std::function<void()> waitSignedIn;
};
cloudLinks& cloudLink();

// Addressing and requests.
// cloudLine is how the cloud is asked for the place of a local folder: "@" + owner for a house folder,
// owner + "/" + name for a folder with a cloud address; "" when it has none.
std::string cloudLine(const std::string& root);
// cloudKnock is the cloud's place URL path for line, asked with token: cached for an hour ("" answers
// for a minute). "" when the cloud knows no such place or could not be asked.
std::string cloudKnock(const std::string& line, const std::string& token);
// cloudAnswer asks the cloud's /open once: status 200 with the trimmed place URL, any other status
// with no body, 0 when the cloud could not be asked.
cloudReply cloudAnswer(const std::string& line, const std::string& token);
// knownAs puts the answer place for line and token into the knock cache, as if the cloud had just
// given it.
void knownAs(const std::string& line, const std::string& token, const std::string& place);
// cloudPlace is the cloud place of a local folder and the machine token to ask it with; ok when both
// are known.
struct cloudWhere {
  std::string place, token;
  bool ok = false;
};
cloudWhere cloudPlace(const std::string& root);
// placeDo sends one request to path (already escaped) below the cloud place URL path place; status 0
// when it could not be made or failed. At most 4 MiB of the answer are read, within 30 seconds; a
// longer answer fails rather than pass for a whole one.
cloudReply placeDo(const std::string& place, const std::string& token, std::string_view method,
                   std::string_view path, std::string_view body, const headers& head);
// cloudDo is placeDo on the cloud place of the local folder root; status 0 when it has none.
cloudReply cloudDo(const std::string& root, std::string_view method, std::string_view path,
                   std::string_view body, const headers& head);
// cloudPath escapes each "/"-separated segment of a tree path as a URL path segment.
std::string cloudPath(std::string_view path);
// relayCloud forwards r (its method, body and Accept header) to the tree path path (escaped here) of the
// cloud place of root and answers with what the cloud said; 0 (and nothing written) when the cloud
// could not be asked.
int relayCloud(response& w, request& r, const std::string& root, std::string_view path);

// cloudStore is the store of owner's home on the cloud, asked about the local folder root.
std::shared_ptr<store> cloudStore(const std::string& root, const std::string& owner);

// credEnv is what git needs to offer owner's token to the cloud's host, and to no other host; nothing
// when the token is empty or no cloud is set. The owner, token and host travel in variables of their
// own that the helper reads, never in its text, so no value can change what the helper runs.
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
