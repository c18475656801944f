// The open verb and its answer: which URL a place is opened by, and its card for callers that want one.
#include "sidecar/open.h"

#include <sys/stat.h>

#include "base/json.h"
#include "house/keeper.h"
#include "live/presence.h"
#include "sidecar/proxy.h"
#include "sidecar/token.h"
#include "store/json_reply.h"
#include "store/local_place.h"
#include "store/tree_folder.h"

namespace vasp {

namespace {

// placeHere is the place an address stands for when this machine holds it. Absolute folders are
// opened as they are; account and repository addresses are looked up in the houses once they exist.
std::unique_ptr<localPlace> placeHere(const std::string& address, const std::string&) {
  if (!address.starts_with('/')) return nullptr;
  struct stat st;
  if (::stat(address.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto opened = openRoot(address);
  if (!opened) return nullptr;
  return std::make_unique<localPlace>(opened->root, opened->key);
}

}  // namespace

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
  if (auto p = placeHere(address, tokenFromRequest(r))) return answerOpen(w, r, *p, "");
  // Not here: the cloud answers, with the body exactly as it came.
  cloudProxy(w, r, {.body = text, .cancel = nullptr});
}

}  // namespace vasp
