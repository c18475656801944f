// Node entries: rows built, written and freed with explicit stacks, since outlines can be as deep as
// their input is long.
#include "outline/entry.h"

#include <algorithm>

#include <openssl/sha.h>

#include "outline/css.h"
#include "outline/paths.h"
#include "outline/space.h"

namespace vasp {

namespace {

std::string spanID(std::string_view span) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(span.data()), span.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string id(16, '0');
  for (size_t i = 0; i < 8; i++) {
    id[2 * i] = hex[digest[i] >> 4];
    id[2 * i + 1] = hex[digest[i] & 15];
  }
  return id;
}

// rowOf fills every member of a node's row except its kids.
nodeRow rowOf(std::string_view source, const docNode& n, size_t index) {
  nodeRow r;
  r.name = n.name + "[" + std::to_string(index) + "]";
  r.dir = !n.kids.empty();
  size_t start = std::min(n.start, source.size()), end = std::clamp(n.end, start, source.size());
  r.size = end - start;
  r.id = spanID(source.substr(start, end - start));
  r.at = n.start;
  r.text = trimSpace(n.text);
  r.label = nodeLabel(n);
  r.rule = isCssKind(n.name);
  r.attrs = n.attrs;
  return r;
}

// writeHead opens a row's object and writes every member but its kids.
void writeHead(jsonWriter& w, const nodeRow& r) {
  w.object().field("name", r.name).field("dir", r.dir).field("size", r.size);
  w.omitEmpty("id", r.id).omitEmpty("at", r.at).omitEmpty("text", r.text).omitEmpty("label", r.label);
  w.omitEmpty("rule", r.rule);
  if (!r.attrs.empty()) {
    w.key("attrs").array();
    for (auto& [k, v] : r.attrs) w.array().value(k).value(v).end();
    w.end();
  }
}

}  // namespace

nodeRow::~nodeRow() {
  if (kids.empty()) return;
  std::vector<nodeRow> work = std::move(kids);
  while (!work.empty()) {
    nodeRow r = std::move(work.back());
    work.pop_back();
    for (auto& k : r.kids) work.push_back(std::move(k));
    r.kids.clear();
  }
}

void nodeRow::writeJSON(jsonWriter& w) const {
  writeHead(w, *this);
  if (!kids.empty()) {
    w.key("kids");
    writeNodeRows(w, kids);
  }
  w.end();
}

void writeNodeRows(jsonWriter& w, const std::vector<nodeRow>& rows) {
  struct level {
    const std::vector<nodeRow>* rows;
    size_t next;
  };
  std::vector<level> open{{&rows, 0}};
  w.array();
  while (!open.empty()) {
    level& l = open.back();
    if (l.next == l.rows->size()) {
      open.pop_back();
      w.end();                     // the level's array
      if (!open.empty()) w.end();  // the object of the row that held it
      continue;
    }
    const nodeRow& r = (*l.rows)[l.next++];
    writeHead(w, r);
    if (r.kids.empty()) {
      w.end();
      continue;
    }
    w.key("kids").array();
    open.push_back({&r.kids, 0});
  }
}

nodeRow nodeEntry(std::string_view source, const docNode& node, size_t index) {
  nodeRow top = rowOf(source, node, index);
  // Each kids vector is sized before the rows below it are taken, so the pointers stay good.
  std::vector<std::pair<const docNode*, nodeRow*>> work{{&node, &top}};
  while (!work.empty()) {
    auto [n, r] = work.back();
    work.pop_back();
    r->kids.reserve(n->kids.size());
    for (size_t i = 0; i < n->kids.size(); i++) r->kids.push_back(rowOf(source, n->kids[i], i));
    for (size_t i = 0; i < n->kids.size(); i++) work.emplace_back(&n->kids[i], &r->kids[i]);
  }
  return top;
}

std::optional<std::vector<nodeRow>> nodeEntries(std::string_view source, const std::vector<docNode>& roots,
                                                std::span<const std::string> steps) {
  auto at = nodeWalk(roots, steps);
  if (!at) return std::nullopt;
  std::vector<nodeRow> rows;
  rows.reserve(at->kids->size());
  for (size_t i = 0; i < at->kids->size(); i++) rows.push_back(nodeEntry(source, (*at->kids)[i], i));
  return rows;
}

std::string nodeListing(const std::vector<nodeRow>& rows) {
  std::string out;
  jsonWriter w(out);
  w.object().key("rows");
  writeNodeRows(w, rows);
  w.end().finish();
  return out;
}

}  // namespace vasp
