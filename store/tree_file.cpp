// Whole-file reads of a place.
#include "store/tree_file.h"

#include <optional>

#include "base/content.h"
#include "outline/blob.h"
#include "store/bases.h"
#include "store/file_tag.h"
#include "store/history.h"
#include "store/json_reply.h"
#include "store/tree_git_dir.h"
#include "store/tree_there.h"

namespace vasp {
namespace {

bool isCommitHash(std::string_view rev) {
  if (rev.size() != 40) return false;
  for (char c : rev)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// tagSafe tells whether a revision can stand in an ETag header as it is: visible ASCII without quotes
// or backslashes, so no path can add header lines.
bool tagSafe(std::string_view rev) {
  for (unsigned char c : rev)
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\') return false;
  return true;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

void notFound(response& w, request& r, store& s) {
  auto page = s.read("404.html");
  if (page && r.head.get("Accept").find("text/html") != std::string::npos) {
    w.head().set("Content-Type", "text/html; charset=utf-8");
    w.status(404);
    w.write(*page);
    return;
  }
  fault(w, "404 page not found", 404);
}

}  // namespace

std::string rowID(store& s, std::string_view path) {
  auto row = rowAt(s, path);
  return row ? row->id : "";
}

std::string sitePath(store& s, std::string_view path) {
  for (auto& p : {std::string(path), joinPath(path, "index.html"), std::string(path) + ".html"})
    if (s.isFile(p)) return p;
  return "";
}

// servePlain serves a plain file of s from disk in pieces, never holding it whole; false, having
// sent nothing, when p is not a plain file on disk or the reply needs the bytes in memory.
bool servePlain(response& w, request& r, store& s, const std::string& p) {
  auto f = openPlain(s, p);
  if (!f) return false;
  // A client that reads JSON edits the file next, and its version is kept as the base: that takes
  // the bytes anyway.
  if (wantsJSON(r) && !gitDirOf(s).empty()) return false;
  auto id = fileBlobID(*f);
  if (!id) return false;
  // Any reader may edit the file next and name this version as its base.
  keepServedFile(s, p, f->fd.get(), uint64_t(f->st.st_size), *id);
  w.head().set("Cache-Control", "no-cache");
  w.head().set("Content-Encoding", "identity");
  w.head().set("ETag", "\"" + *id + "\"");
  serveContent(w, r, p, 0, fileSource(f->fd.get(), f->st.st_size));
  return true;
}

void treeFile(response& w, request& r, store& s, std::string_view path, bool folder) {
  std::string p = folder || path.empty() ? joinPath(path, "index.html") : std::string(path);
  if (servePlain(w, r, s, p)) return;
  std::string name = p;
  auto data = s.read(p);
  auto rev = atRef(p);
  // A real file whose name merely holds "@" ("me@home.txt") changes like any other file, so only a
  // revision the store answered without such a file counts as read directly.
  bool direct = data && rev && !s.isFile(p);
  bool fixed = false;
  if (direct) name = rev->file;
  // A commit or "head" that the store did not answer is not looked for elsewhere: FILE now is not FILE
  // then.
  if (!data && rev && rev->rev != "head" && !isCommitHash(rev->rev)) {
    if (auto current = s.read(rev->file)) {
      data = std::move(current);
      name = rev->file;
      fixed = rev->rev == rowID(s, rev->file);
    }
  }
  if (!data) {
    auto page = sitePath(s, p);
    if (!page.empty()) {
      data = s.read(page);
      name = page;
    }
  }
  if (!data) return notFound(w, r, s);

  if (rev && rev->rev != "log" && (direct || fixed) && tagSafe(rev->rev)) {
    w.head().set("ETag", "\"" + rev->rev + "\"");
    w.head().set("Cache-Control", "public, max-age=31536000");
  } else {
    // The history is a JSON document, whatever the file's own type.
    if (direct && rev->rev == "log") w.head().set("Content-Type", "application/json");
    w.head().set("Cache-Control", "no-cache");
    w.head().set("Content-Encoding", "identity");
    std::string id = blobID(*data);
    w.head().set("ETag", "\"" + id + "\"");
    // Any reader may edit the file next and name this version as its base; a history is no version.
    if (!direct) keepServed(s, name, *data, id);
  }
  serveContent(w, r, name, 0, memorySource(*data));
}

}  // namespace vasp
