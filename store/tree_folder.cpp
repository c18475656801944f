// Folder and outline listings.
#include "store/tree_folder.h"

#include "outline/entry.h"
#include "outline/paths.h"
#include "store/json_reply.h"
#include "store/summary.h"
#include "store/tree_shelf.h"

namespace vasp {
namespace {

// outline answers the outline level under a path that reaches into a file.
void outline(response& w, store& s, const splitPath& sp) {
  // A file that cannot be read, or whose outline is not ok, leaves rows empty and answers an empty
  // listing. Only steps that match nothing answer 404.
  std::vector<nodeRow> rows;
  if (auto data = s.read(sp.file)) {
    auto o = nodeRoots(sp.file, std::move(*data));
    if (o.ok) {
      auto found = nodeEntries(o.source, o.roots, sp.steps);
      if (!found) return fault(w, "no such path", 404);
      rows = std::move(*found);
    }
  }
  writeJSONText(w, nodeListing(rows));
}

}  // namespace

// Each tab is written on its own into a separate string, in the order the tabs are given.
std::vector<std::string> tabTexts(const std::vector<tab>& tabs) {
  std::vector<std::string> out;
  out.reserve(tabs.size());
  for (auto& t : tabs) {
    std::string one;
    jsonWriter j(one);
    j.value(t);
    out.push_back(std::move(one));
  }
  return out;
}

void treeFolder(response& w, request& r, store& s, std::string_view path, const std::vector<tab>& tabs,
                const placeURLOf& urlOf) {
  // The empty path, the top of the place, never reaches into a file. isFile lets splitNodePath
  // find where the file part of the path ends.
  if (!path.empty()) {
    if (auto sp = splitNodePath(path, [&](std::string_view p) { return s.isFile(p); }))
      return outline(w, s, *sp);
  }
  auto listed = s.list(path);
  if (!listed) return fault(w, "404 page not found", 404);
  auto& rows = *listed;
  auto diff = diffOf(s);
  // When diffOf gives nothing, the rows are enriched without change summaries (null).
  enrichWith(diff ? &*diff : nullptr, s, path, rows);

  std::string key = r.value("key");
  for (auto& row : rows) {
    // Only a folder row carrying a place key and no URL yet gets one, and only when the request
    // has a key and urlOf is set.
    if (row.dir && !row.key.empty() && row.url.empty() && !key.empty() && urlOf) row.url = urlOf(row.key, key);
    // A "here" that enrichment already filled is kept.
    if (row.here.empty()) row.here = tabTexts(hereOf(row.key, row.name));
  }

  std::string out;
  // A folder's row takes some seventy bytes as JSON; room made once spares copying a growing answer.
  out.reserve(256 + rows.size() * 96);
  jsonWriter j(out);
  j.object();
  // The card heads the answer only at the top of a place, or at every level on a shelf.
  if (path.empty() || shelfUnder(s)) {
    auto card = s.self(path);
    if (card.here.empty()) card.here = tabTexts(tabs);
    card.writeMembers(j);
  }
  j.key("rows").value(rows);
  j.end();
  j.finish();
  writeJSONText(w, std::move(out));
}

}  // namespace vasp
