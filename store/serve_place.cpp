// servePlace: one handler for every place, step by step from the address check to the write.
#include <string>

#include "live/chat_files.h"
#include "live/chats.h"
#include "live/presence.h"
#include "live/stream.h"
#include "store/hooks.h"
#include "store/hush.h"
#include "store/json_reply.h"
#include "store/place.h"
#include "store/tree_body.h"
#include "store/tree_edit.h"
#include "store/tree_file.h"
#include "store/tree_folder.h"
#include "store/tree_in_git.h"
#include "store/tree_path.h"
#include "store/tree_read.h"
#include "store/tree_sheets.h"
#include "store/tree_zip.h"
#include "store/vasp_store.h"
#include "store/word_links.h"

namespace vasp {

namespace {

// Permission refusals in this file answer with this same 404 as missing paths, so the two look
// alike.
void notFound(response& w) { fault(w, "404 page not found", 404); }

// bodyExchange hands a write a body other than the one the client sent (a signed chat message); the
// rest goes to the real exchange.
class bodyExchange : public exchange {
 public:
  bodyExchange(std::shared_ptr<exchange> under, std::string body) : under_(std::move(under)), body_(std::move(body)) {}
  // Hands out body_ from at_ onward and never reads the client's body; once at_ reaches the end,
  // take is 0, which marks the end.
  result<size_t> readBody(char* buf, size_t n) override {
    size_t take = std::min(n, body_.size() - at_);
    std::copy_n(body_.data() + at_, take, buf);
    at_ += take;
    return take;
  }
  // Sending, flow control and disconnect notices all pass straight to the wrapped exchange.
  bool send(int status, const headers& head, std::string_view body, bool flush, bool last) override {
    return under_->send(status, head, body, flush, last);
  }
  bool room() override { return under_->room(); }
  void waitRoom() override { under_->waitRoom(); }
  bool gone() override { return under_->gone(); }
  void onGone(std::function<void()> f) override { under_->onGone(std::move(f)); }
  void onRoom(std::function<void()> f) override { under_->onRoom(std::move(f)); }

 private:
  std::shared_ptr<exchange> under_;
  std::string body_;
  // How many bytes of body_ readBody has handed out so far.
  size_t at_ = 0;
};

// Joins the tabTexts entries into a JSON array; json.size() > 1 means something already follows
// "[", so a comma goes first. No tabs gives "[]".
void hereList(response& w, std::string_view stream) {
  std::string json = "[";
  for (auto& t : tabTexts(here(stream))) {
    if (json.size() > 1) json += ',';
    json += t;
  }
  json += "]\n";
  writeJSONText(w, json);
}

// Each step below answers and returns: a zip query, a JSON folder listing, then treeRead and
// treeSheets when they return true, and treeFile for everything else.
void serveRead(response& w, request& r, place& p, const std::string& path, bool folder) {
  if (cutVasp(path) == std::string_view("chats")) {
    if (p.may(path, seeLevel)) p.chats(w, r, path);
    else notFound(w);
    return;
  }
  if (!p.may(path, seeLevel)) return notFound(w);
  if (path == ".vasp/here") return hereList(w, p.stream());
  auto tree = p.tree();
  if (r.queryValue("zip").second) return treeZip(w, *tree, path);
  if (folder && wantsJSON(r)) return treeFolder(w, r, *tree, path, here(p.stream()), hooks().placeURL);
  if (treeRead(w, r, *tree, path)) return;
  if (treeSheets(w, r, *tree, path)) return;
  treeFile(w, r, *tree, path, folder);
}

void serveWrite(response& w, request& r, place& p, const std::string& path, bool folder, const std::string* tab) {
  // A PUT to a presence tab moves that tab's cursor: it needs only sight of the place, not edit
  // rights on the path, and never touches the tree.
  if (r.method == "PUT" && tab) {
    if (!p.may("", seeLevel)) return notFound(w);
    auto body = r.body(65536);
    if (!body) return fault(w, "bad request", 400);
    writeCursor(p.stream(), *tab, *body);
    p.cursorMoved(*tab, *body);
    w.status(204);
    return;
  }
  if (!p.may(path, editLevel)) return notFound(w);
  auto tree = p.tree();
  if (auto chat = chatFile(path); chat && r.method == "PUT") {
    // The author of a chat write is whoever this place says the caller is, never what the body claims.
    auto body = treeBody(r, *tree);
    if (!body) return fault(w, "could not keep", 500);
    std::string branch = tree->self("").branch;
    auto signedIn = signedBody(*body, p.who(), chat->file != "chat.json", branch);
    // The exchange is swapped only for treeEdit, which then reads the signed body, and restored
    // afterwards so the rest of the request keeps the client's own.
    auto keepX = r.x;
    r.x = std::make_shared<bodyExchange>(keepX, std::move(signedIn));
    treeEdit(w, r, *tree, p.stream(), path, folder);
    r.x = keepX;
    return;
  }
  treeEdit(w, r, *tree, p.stream(), path, folder);
}

}  // namespace

void servePlace(response& out, request& r, place& p, std::string_view rawPath) {
  // Addressed paths go to knock before any header is set.
  if (auto a = atAddress(rawPath)) return p.knock(out, r, a->address, a->rest);

  out.head().set("Vary", "Sec-Fetch-Dest, Sec-Fetch-Site");
  std::string dest = r.head.get("Sec-Fetch-Dest");
  // Content opened directly, or from another site, runs sandboxed; only the client's own frame may
  // run it as a page of this origin.
  if (!(dest == "iframe" && r.head.get("Sec-Fetch-Site") == "same-origin"))
    out.head().set("Content-Security-Policy", "sandbox allow-scripts allow-forms allow-popups");

  // A target with a shown form, opened in a frame, is sent there by a 302.
  if (auto shown = shownOnly(r.target); shown && dest == "iframe") {
    out.head().set("Location", *shown);
    out.status(302);
    return;
  }
  // A key holding "~" may only read; any other method gets the 404.
  if (r.value("key").find('~') != std::string::npos && r.method != "GET" && r.method != "HEAD")
    return notFound(out);

  std::shared_ptr<response> hushed;
  if (dest == "iframe") {
    hushed = hushedPage(out, r);
    // In a frame the client's tag carries hushTag() before its closing quote; that part is cut so
    // the tree sees its own tag, e.g. "abc<hush>" becomes "abc" where <hush> is hushTag(). A tag
    // without it is dropped.
    std::string match = r.head.get("If-None-Match");
    std::string ending = hushTag() + "\"";
    if (match.ends_with(ending)) r.head.set("If-None-Match", match.substr(0, match.size() - ending.size()) + "\"");
    else r.head.del("If-None-Match");
  }
  response& w = hushed ? *hushed : out;

  std::string path;
  std::string_view trimmed = rawPath;
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  // The place itself is always a folder, whether or not its URL ends in "/".
  bool folder = r.rawPath.ends_with('/') || trimmed.empty();
  if (!trimmed.empty()) {
    auto clean = cleanTreePath(trimmed);
    if (!clean) return fault(w, "bad path", 400);
    path = *clean;
  }
  // Paths inside the git repository are never served, whatever the method.
  if (inGit(path)) return notFound(w);

  std::optional<std::string> tab;
  // ".vasp/here/" is 11 bytes, so ".vasp/here/t1" gives tab "t1"; an empty tab or one holding a
  // further "/" is 404.
  if (path.starts_with(".vasp/here/")) {
    tab = path.substr(11);
    if (tab->empty() || tab->find('/') != std::string::npos) return notFound(w);
  }

  // Event streams open only at the place itself or on a tab, and need only sight of the place.
  if (live(r) && (path.empty() || tab)) {
    if (!p.may("", seeLevel)) return notFound(w);
    return p.events(w, r, tab ? *tab : "");
  }
  if (r.method == "POST") return fault(w, "method not allowed", 405);
  // Share paths go to p.share for every method left, ahead of the read and write split.
  if (p.shares(path)) {
    if (p.may(path, seeLevel)) p.share(w, r, path);
    else notFound(w);
    return;
  }
  if (r.method == "GET" || r.method == "HEAD") return serveRead(w, r, p, path, folder);
  if (r.method == "PUT" || r.method == "MOVE" || r.method == "DELETE")
    return serveWrite(w, r, p, path, folder, tab ? &*tab : nullptr);
  fault(w, "method not allowed", 405);
}

// "/@abc/x" gives "@abc" and "x"; "explore/y" gives "/explore" and "y"; "@" and "explore" may
// stand alone, but "@abc" with no slash is no address.
std::optional<addressed> atAddress(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  if (!(path.starts_with('@') || path == "explore" || path.starts_with("explore/"))) return std::nullopt;
  auto slash = path.find('/');
  addressed a;
  if (slash == std::string_view::npos) {
    if (path != "@" && path != "explore") return std::nullopt;
    a.address = std::string(path);
  } else {
    a.address = std::string(path.substr(0, slash));
    a.rest = std::string(path.substr(slash + 1));
  }
  if (a.address == "explore") a.address = "/explore";
  return a;
}

// "@abc/def" splits into "abc" and "def"; with no slash the second part is empty.
ownerName addressParts(std::string_view address) {
  if (address.starts_with('@')) address.remove_prefix(1);
  auto slash = address.find('/');
  if (slash == std::string_view::npos) return {std::string(address), ""};
  return {std::string(address.substr(0, slash)), std::string(address.substr(slash + 1))};
}

// With no '@' the whole name is the base, since find gives npos.
std::string_view baseOf(std::string_view name) { return name.substr(0, name.find('@')); }

// "repo@dev" gives "dev"; everything after the first '@' counts.
std::string_view branchOf(std::string_view name) {
  auto at = name.find('@');
  return at == std::string_view::npos ? std::string_view() : name.substr(at + 1);
}

// Accepts "members" and "domains" with anything beneath them, but "visits" only exactly;
// "membersx" is not a share path.
bool sharePath(std::string_view path) {
  auto rest = cutVasp(path);
  if (!rest) return false;
  return *rest == "members" || rest->starts_with("members/") || *rest == "domains" || rest->starts_with("domains/") ||
         *rest == "visits";
}

}  // namespace vasp
