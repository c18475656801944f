#include "store/local_place.h"

#include <sys/stat.h>

#include "live/chat_files.h"
#include "live/chats.h"
#include "live/stream.h"
#include "store/disk_store.h"
#include "store/git_home.h"
#include "store/hooks.h"
#include "store/json_reply.h"
#include "store/vasp_store.h"

namespace vasp {

localLinks& localLink() {
  static localLinks links;
  return links;
}

std::shared_ptr<store> storeFor(const std::string& root, const std::string& key) {
  if (auto& house = localLink().houseTree)
    if (auto s = house(root, key)) return s;
  return std::make_shared<diskStore>(root, key);
}

std::string localURL(std::string_view key) {
  if (key.starts_with('@')) return "/api/users/" + std::string(key.substr(1)) + "/file/me";
  return "/api/repo/" + std::string(key) + "/file/me";
}

std::shared_ptr<store> localPlace::tree() { return std::make_shared<vaspStore>(storeFor(root, key)); }

std::string localPlace::who() { return localLink().who ? localLink().who() : ""; }

bool localPlace::inHouse() const { return hooks().houseOwner && !hooks().houseOwner(root).empty(); }

bool localPlace::hasGit() const {
  struct stat st;
  return ::stat(gitDirOf(root).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool localPlace::may(std::string_view path, int level) {
  if (!inHouse()) {
    if (auto rest = cutVasp(path); rest && path.starts_with(".vasp/") && (*rest == "chats" || rest->starts_with("chats/")))
      return hasGit();
    return true;
  }
  if (level > viewLevel && localLink().mayWrite) return localLink().mayWrite(root, path);
  return true;
}

void localPlace::events(response& w, request& r, std::string_view tab) {
  // Bridging the cloud copy's stream into this one joins here with the cloud link.
  serveStream(w, r, key, who(), tab);
}

bool localPlace::shares(std::string_view path) {
  // Only the metadata of the folder itself (or of a house's direct folder) belongs to a cloud copy.
  std::string_view meta = path;
  if (!meta.starts_with(".vasp/")) {
    auto slash = path.find('/');
    if (!inHouse() || slash == std::string_view::npos) return false;
    meta = path.substr(slash + 1);
    if (!meta.starts_with(".vasp/")) return false;
  }
  if (sharePath(meta)) return true;
  auto& l = localLink();
  return chatShare(meta) && l.onCloud && l.onCloud(root) && l.token && !l.token().empty();
}

void localPlace::share(response& w, request& r, std::string_view path) {
  // What is shared belongs to the folder's copy on the cloud; without one there is nothing to answer.
  if (hooks().cloudDo) {
    std::string body;
    if (r.method != "GET" && r.method != "HEAD") {
      auto b = r.body(1 << 20);
      if (!b) return fault(w, "bad request", 400);
      body = std::move(*b);
    }
    headers head;
    if (auto accept = r.head.get("Accept"); !accept.empty()) head.set("Accept", accept);
    auto reply = hooks().cloudDo(root, r.method, path, body, head);
    if (reply.status != 0) {
      w.status(reply.status);
      w.write(reply.body);
      return;
    }
  }
  fault(w, "404 page not found", 404);
}

void localPlace::chats(response& w, request&, std::string_view) {
  if (!hasGit()) return fault(w, "404 page not found", 404);
  auto s = tree();
  auto card = s->self("");
  auto disk = std::make_shared<diskStore>(root, key);
  auto folder = disk->at(".vasp/chats");
  if (!folder) return fault(w, "404 page not found", 404);
  auto list = chatsOf(*folder, card.key, {});
  std::string json;
  jsonWriter j(json);
  j.object();
  card.writeMembers(j);
  j.key("rows").array();
  for (auto& c : list) c.writeJSON(j);
  j.end().end().finish();
  writeJSONText(w, json);
}

void localPlace::knock(response& w, request& r, std::string_view address, std::string_view rest) {
  if (localLink().knock) return localLink().knock(w, r, address, rest);
  fault(w, "no such address", 404);
}

void localPlace::cursorMoved(std::string_view tab, std::string_view body) {
  if (localLink().raiseCursor) localLink().raiseCursor(root, key, tab, body);
}

}  // namespace vasp
