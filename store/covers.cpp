// Views and covers. A listing of a shelf of folders asks for many covers and many views at once, so
// the folders they read are listed once per request through one viewFinder.
#include "store/covers.h"

#include <algorithm>

#include "store/kinds.h"
#include "store/row_order.h"

namespace vasp {

namespace {

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

std::string_view parentOf(std::string_view dir) {
  size_t slash = dir.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash);
}

bool media(const treeEntry& row) { return !row.dir && mediaExt(extOf(row.name)); }

// slim is the part of a row a cover shows.
treeEntry slim(const treeEntry& row) {
  treeEntry out;
  out.name = row.name;
  out.size = row.size;
  out.id = row.id;
  out.view = row.view;
  return out;
}

}  // namespace

std::string extOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return lowerName(name.substr(dot + 1));
}

const viewFinder::scripts& viewFinder::scriptsIn(std::string_view dir) {
  if (auto it = folders_.find(dir); it != folders_.end()) return it->second;
  auto rows = s_.list(dir);
  static const std::vector<treeEntry> none;
  seen(dir, rows ? *rows : none);
  return folders_.find(dir)->second;
}

void viewFinder::seen(std::string_view dir, const std::vector<treeEntry>& rows) {
  if (folders_.contains(dir)) return;
  scripts found;
  for (auto& r : rows)
    if (!r.dir && r.name.ends_with(".js")) found.emplace(r.name, r);
  folders_.emplace(std::string(dir), std::move(found));
}

std::shared_ptr<const treeEntry> viewFinder::find(std::string_view dir, std::string_view ext) {
  if (ext.empty() || builtInViewExt(ext) || pageExt(ext)) return nullptr;
  std::string memo = joinPath(dir, "");
  memo += '\0';
  memo += ext;
  if (auto it = found_.find(memo); it != found_.end()) return it->second;
  std::string script = std::string(ext) + ".js";
  std::shared_ptr<const treeEntry> view;
  for (std::string_view d = dir;; d = parentOf(d)) {
    auto& here = scriptsIn(d);
    if (auto it = here.find(script); it != here.end()) {
      auto row = std::make_shared<treeEntry>();
      row->name = joinPath(d, script);
      row->id = it->second.id;
      view = std::move(row);
      break;
    }
    if (d.empty()) break;
  }
  found_.emplace(std::move(memo), view);
  return view;
}

std::shared_ptr<const treeEntry> viewOf(store& s, std::string_view dir, std::string_view ext) {
  viewFinder views(s);
  return views.find(dir, ext);
}

bool coverLess(const treeEntry& a, const treeEntry& b) {
  bool ma = media(a), mb = media(b);
  if (ma != mb) return ma;
  return lessName(a.name, b.name);
}

namespace {

// offer goes through a folder's rows once, giving each file its view and telling the index and the
// candidates apart; take(row) is handed every candidate, to keep or move from. None when the folder cannot be
// listed.
template <class F>
std::optional<std::optional<treeEntry>> offer(store& s, std::string_view path, viewFinder& views, F&& take) {
  auto rows = s.list(path);
  if (!rows) return std::nullopt;
  views.seen(path, *rows);
  std::optional<treeEntry> index;
  for (auto& r : *rows) {
    if (r.name.starts_with('.')) continue;
    std::string ext;
    if (!r.dir) {
      ext = extOf(r.name);
      r.view = views.find(path, ext);
      if (!index && r.name == "index." + ext && (pageExt(ext) || r.view)) index = r;
    }
    if (r.dir || r.view || builtInViewExt(ext)) take(r);
  }
  return index;
}

}  // namespace

std::optional<coverChoice> coverKids(store& s, std::string_view path, viewFinder& views) {
  // Sort keys are made once per row: a cover sort must not lower every name at every comparison.
  struct keyed {
    bool media;
    std::string key;
    treeEntry row;
  };
  std::vector<keyed> kids;
  auto index = offer(s, path, views, [&](treeEntry& r) {
    bool m = media(r);
    std::string key = nameKey(r.name);
    kids.push_back({m, std::move(key), std::move(r)});
  });
  if (!index) return std::nullopt;
  std::stable_sort(kids.begin(), kids.end(), [](const keyed& a, const keyed& b) {
    if (a.media != b.media) return a.media;
    return a.key < b.key;
  });
  coverChoice c;
  c.index = std::move(*index);
  for (auto& k : kids) c.kids.push_back(std::move(k.row));
  return c;
}

std::optional<coverChoice> coverKids(store& s, std::string_view path) {
  viewFinder views(s);
  return coverKids(s, path, views);
}

std::optional<treeEntry> coverPick(store& s, std::string_view path, viewFinder& views) {
  // Only the first file in cover order is wanted, so the candidates are scanned, not sorted.
  std::optional<treeEntry> best;
  bool bestMedia = false;
  std::string bestKey;
  auto index = offer(s, path, views, [&](treeEntry& r) {
    if (r.dir) return;
    bool m = media(r);
    if (best && bestMedia && !m) return;
    std::string key = nameKey(r.name);
    if (best && bestMedia == m && !(key < bestKey)) return;
    best = std::move(r);
    bestMedia = m;
    bestKey = std::move(key);
  });
  if (!index) return std::nullopt;
  if (*index) return std::move(*index);
  return best;
}

std::optional<treeEntry> coverPick(store& s, std::string_view path) {
  viewFinder views(s);
  return coverPick(s, path, views);
}

std::optional<std::vector<treeEntry>> coverOf(store& s, std::string_view path, viewFinder& views) {
  auto c = coverKids(s, path, views);
  if (!c) return std::nullopt;
  std::vector<treeEntry> out;
  if (c->index) {
    out.push_back(slim(*c->index));
    return out;
  }
  size_t n = std::min<size_t>(5, c->kids.size());
  for (size_t i = 0; i < n; i++) {
    auto& kid = c->kids[i];
    if (!kid.dir) {
      out.push_back(slim(kid));
      continue;
    }
    auto pick = coverPick(s, childPath(s, path, kid), views);
    if (!pick) continue;
    treeEntry row = slim(*pick);
    row.name = kid.name + "/" + pick->name;
    if (pick->name == "index.html") row.live = kid.live;
    out.push_back(std::move(row));
  }
  return out;
}

std::optional<std::vector<treeEntry>> coverOf(store& s, std::string_view path) {
  viewFinder views(s);
  return coverOf(s, path, views);
}

std::string childPath(store& s, std::string_view dir, const treeEntry& row) {
  store* seen = &s;
  while (auto* w = dynamic_cast<wrapping*>(seen)) seen = &w->wrapped();
  if (dir.empty())
    if (auto* places = dynamic_cast<shelf*>(seen)) return places->at(row);
  return joinPath(dir, row.name);
}

}  // namespace vasp
