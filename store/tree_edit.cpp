// Writes of a place's tree.
#include "store/tree_edit.h"

#include <boost/json/object.hpp>

#include "live/events.h"
#include "outline/paths.h"
#include "outline/weave.h"
#include "store/bases.h"
#include "store/put_at.h"
#include "store/tree_body.h"
#include "store/tree_lands.h"
#include "store/tree_shelf.h"
#include "store/tree_there.h"

namespace vasp {
namespace {

// answerResult turns the outcome of a write into its answer; landed is the path the row is read from.
void answerResult(response& w, const request& r, store& s, const result<>& done, std::string_view landed) {
  if (done) return there(w, r, s, landed);
  if (r.method == "MOVE") return fault(w, "could not move", 409);
  if (done.error() == noSuchPath()) return fault(w, "404 page not found", 404);
  if (r.method == "DELETE") return fault(w, "could not delete", 500);
  fault(w, "could not keep", 500);
}

void putFolder(response& w, request& r, store& s, std::string_view path) {
  auto body = readSmallBody(r, 4096);
  if (!body) return fault(w, "could not keep", 500);
  result<> done;
  if (body->empty()) {
    done = s.mkdir(path);
  } else if (auto* sh = shelfUnder(s); sh && !path.empty() && path.find('/') == std::string_view::npos) {
    done = isIdentity(*body) ? sh->bear(path, *body) : sh->plant(path, *body);
  } else {
    done = fail(noSuchPath());
  }
  if (!done && done.error() == noSuchPath()) return fault(w, "404 page not found", 404);
  if (!done) return fault(w, "could not keep", 500);
  there(w, r, s, path);
}

// holdsWriteTemp tells whether any element of path has the name form of a write's temporary file.
bool holdsWriteTemp(std::string_view path) {
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (isWriteTemp(path.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

// namesNode tells whether path reaches into a file's outline, without reading the file.
bool namesNode(store& s, std::string_view path) {
  if (!hasNodeStep(path)) return false;
  auto sp = splitNodePath(path, [&](std::string_view p) { return s.isFile(p); });
  return sp && !sp->steps.empty();
}

void putFile(response& w, request& r, store& s, std::string_view path) {
  auto body = spoolBody(r, s);
  if (!body && body.error() == noRoom()) return fault(w, "storage limit reached", 402);
  if (!body && body.error() == tooLarge()) return fault(w, "request body too large", 413);
  if (!body) return fault(w, "could not keep", 500);
  std::string base = r.head.get("Base");
  if (base.empty()) {
    // A plain write streams from the spooled body and never holds it whole.
    auto done = s.put(path, body->bytes());
    // Only a write that landed keeps its text: a failed one leaves nothing behind, not even a blob.
    if (done) keepBaseFile(s, path, body->path, body->size);
    return answerResult(w, r, s, done, path);
  }
  // A write that names the version it started from is woven, and that takes the texts.
  auto text = body->text();
  if (!text) return fault(w, "could not keep", 500);
  wovenText out;
  bool asSent = true;
  {
    auto current = s.read(path);
    std::optional<std::string_view> now;
    if (current) now = *current;
    auto find = [&](const std::string& id) { return findBase(s, path, id); };
    auto merged = woven(now, base, *text, find);
    // Writing the body over a text whose base is unknown would undo whatever landed since.
    if (!merged && merged.error() == badBase())
      return fault(w, "malformed base: send the blob id of the text you read", 409);
    if (!merged) return fault(w, "unknown base: read the file again and edit that", 409);
    asSent = merged->text == *text;
    if (!asSent) out = std::move(*merged);
  }
  auto done = s.put(path, readerOf(asSent ? *text : out.text));
  if (done) keepBase(s, path, *text);
  if (done && out.clash) w.head().set("Woven", "clash");
  answerResult(w, r, s, done, path);
}

void move(response& w, request& r, store& s, std::string_view stream, std::string_view path) {
  auto dest = moveDest(w, r, path);
  if (!dest) return;
  if (*dest == path || (dest->size() > path.size() && dest->starts_with(path) && (*dest)[path.size()] == '/'))
    return fault(w, "bad destination", 400);
  if (holdsWriteTemp(*dest)) return fault(w, "bad destination", 400);
  auto landed = landsAt(s, *dest, path);
  auto done = s.shift(path, landed);
  if (done) emit(stream, "moved", {{"from", path}, {"to", landed}});
  answerResult(w, r, s, done, landed);
}

}  // namespace

bool isIdentity(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

void treeEdit(response& w, request& r, store& s, std::string_view stream, std::string_view path, bool folder) {
  // The names of writes under way are never shown and are swept after a minute: nothing may be kept there.
  if (r.method == "PUT" && holdsWriteTemp(path)) return fault(w, "bad path", 400);
  // A backslash is a separator on Windows: such a name would unpack from a zip as a path, "..\x"
  // outside its folder. No new one is made; one already there may still be moved or deleted.
  if (r.method == "PUT" && path.find('\\') != std::string_view::npos) return fault(w, "bad path", 400);
  if (r.method == "PUT" && folder) return putFolder(w, r, s, path);
  // An empty path is the place itself; only a shelf's DELETE (an account going) may act on it.
  if (path.empty() && !(r.method == "DELETE" && shelfUnder(s))) return fault(w, "bad path", 400);
  if (namesNode(s, path)) return fault(w, "a node changes when its file does", 405);
  if (r.method == "PUT") return putFile(w, r, s, path);
  if (r.method == "MOVE") return move(w, r, s, stream, path);
  if (r.method == "DELETE") return answerResult(w, r, s, s.drop(path), path);
  fault(w, "method not allowed", 405);
}

}  // namespace vasp
