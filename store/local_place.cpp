#include "store/local_place.h"

#include <sys/stat.h>

#include "live/chat_files.h"
#include "live/chats.h"
#include "live/stream.h"
#include "store/disk_store.h"
#include "store/git_home.h"
#include "store/hooks.h"
#include "store/json_reply.h"
#include "store/tree_file.h"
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

// bridged tells whether streams of the folder carry its cloud copy's events: the machine is signed in
// and the folder is linked to the cloud.
bool localPlace::bridged() const {
  auto& l = localLink();
  return l.bridge && l.token && !l.token().empty() && l.onCloud && l.onCloud(root);
}

void localPlace::events(response& w, request& r, std::string_view tab) {
  // The bridge is taken before the stream opens, so the stream's first presence broadcast already
  // knows that presence comes from the cloud.
  std::function<void()> release;
  if (bridged()) release = localLink().bridge(root, key, tab);
  serveStream(w, r, key, who(), tab, std::move(release));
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
  // What is shared belongs to the folder's copy on the cloud. Chats are kept here as well, so that
  // they can still be read while the cloud cannot be asked.
  auto& l = localLink();
  auto meta = cutVasp(path);
  if (meta && chatShare(".vasp/" + std::string(*meta))) {
    if (l.relayChat && l.relayChat(w, r, root, path) != 0) return;
    return remembered(w, r, path);
  }
  if (l.relay && l.relay(w, r, root, path) != 0) return;
  fault(w, "404 page not found", 404);
}

namespace {

// writeChatList answers the chats kept in the chats folder of a folder whose card is card.
void writeChatList(response& w, const self& card, const std::string& chats) {
  auto list = chatsOf(chats, card.key, {});
  std::string json;
  jsonWriter j(json);
  j.object();
  card.writeMembers(j);
  j.key("rows").array();
  for (auto& c : list) c.writeJSON(j);
  j.end().end().finish();
  writeJSONText(w, json);
}

}  // namespace

void localPlace::remembered(response& w, request& r, std::string_view path) {
  if (r.method != "GET" && r.method != "HEAD") return fault(w, "not on the cloud yet", 404);
  // In a house the chats are those of one of its folders, named by the path's first step.
  std::string dir = root;
  std::string_view inner = path;
  std::shared_ptr<store> s;
  if (!path.starts_with(".vasp/")) {
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return fault(w, "404 page not found", 404);
    dir = root + "/" + std::string(path.substr(0, slash));
    inner = path.substr(slash + 1);
    s = std::make_shared<vaspStore>(std::make_shared<diskStore>(dir, ""));
  } else {
    s = tree();
  }
  struct stat st;
  if (::stat(gitDirOf(dir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fault(w, "404 page not found", 404);
  if (inner == ".vasp/chats") {
    auto folder = diskStore(dir, "").at(".vasp/chats");
    if (!folder) return fault(w, "404 page not found", 404);
    return writeChatList(w, s->self(""), *folder);
  }
  treeFile(w, r, *s, inner, false);
}

void localPlace::chats(response& w, request&, std::string_view) {
  if (!hasGit()) return fault(w, "404 page not found", 404);
  auto folder = diskStore(root, key).at(".vasp/chats");
  if (!folder) return fault(w, "404 page not found", 404);
  writeChatList(w, tree()->self(""), *folder);
}

void localPlace::knock(response& w, request& r, std::string_view address, std::string_view rest) {
  if (localLink().knock) return localLink().knock(w, r, address, rest);
  fault(w, "no such address", 404);
}

void localPlace::cursorMoved(std::string_view tab, std::string_view body) {
  if (localLink().raiseCursor) localLink().raiseCursor(root, key, tab, body);
}

}  // namespace vasp
