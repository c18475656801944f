// The open verb and its answer: which URL a place is opened by, and its card for callers that want one.
#include "sidecar/open.h"

#include "base/json.h"
#include "house/cloud_link.h"
#include "house/house.h"
#include "live/presence.h"
#include "sidecar/proxy.h"
#include "sidecar/houses.h"
#include "store/json_reply.h"
#include "store/local_place.h"
#include "store/tree_folder.h"

namespace vasp {

void answerOpen(response& w, request& r, place& p, std::string_view key) {
  std::string url = p.url(key);
  if (dynamic_cast<localPlace*>(&p)) url = (r.tls ? "https://" : "http://") + r.host + url;
  if (!wantsJSON(r)) {
    w.head().set("Content-Type", "text/plain; charset=utf-8");
    w.write(url);
    return;
  }
  auto card = p.tree()->self("");
  card.here = tabTexts(here(p.stream()));
  std::string json;
  jsonWriter j(json);
  j.object();
  card.writeMembers(j);
  j.field("url", url);
  j.end().finish();
  writeJSONText(w, json);
}

void openVerb(response& w, request& r, const std::string& text) {
  std::string address = text.substr(0, text.find('\n'));
  while (!address.empty() && (address.back() == '\r' || address.back() == ' ' || address.back() == '\t'))
    address.pop_back();
  if (auto spot = placeHere(address, callerToken(r))) {
    // Pages learn who is signed in from an account's card, and its `me` comes only with a token the
    // cloud still takes: a house asks the cloud afresh (keeping what it knew when the cloud cannot be
    // reached), so a token revoked elsewhere signs the page out here too.
    if (wantsJSON(r) && spot->key.starts_with('@'))
      if (auto h = houseAt(spot->root)) (void)hear(*h);
    localPlace p(spot->root, spot->key);
    return answerOpen(w, r, p, "");
  }
  // Not here: the cloud answers, with the body exactly as it came.
  proxyOptions o;
  o.body = text;
  cloudProxy(w, r, o);
}

}  // namespace vasp
