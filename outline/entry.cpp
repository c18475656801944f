// Node entries: rows built, written and freed with explicit stacks, since outlines can be as deep as
// their input is long.
#include "outline/entry.h"

#include <algorithm>
#include <charconv>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "outline/css.h"
#include "outline/paths.h"
#include "outline/space.h"

namespace vasp {

namespace {

// spanIDs makes the ids of many spans with one SHA-256 implementation and context, which the one-shot
// SHA256() would look up and make again for every span.
class spanIDs {
 public:
  spanIDs() : ctx_(EVP_MD_CTX_new()) {}
  ~spanIDs() { EVP_MD_CTX_free(ctx_); }
  spanIDs(const spanIDs&) = delete;
  spanIDs& operator=(const spanIDs&) = delete;

  // The first 16 hex digits of the span's SHA-256. This cannot fail.
  std::string of(std::string_view span) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    const EVP_MD* md = sha256();
    bool done = md && ctx_ && EVP_DigestInit_ex2(ctx_, md, nullptr) &&
                EVP_DigestUpdate(ctx_, span.data(), span.size()) && EVP_DigestFinal_ex(ctx_, digest, &size);
    if (!done) SHA256(reinterpret_cast<const unsigned char*>(span.data()), span.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id(16, '0');
    for (size_t i = 0; i < 8; i++) {
      id[2 * i] = hex[digest[i] >> 4];
      id[2 * i + 1] = hex[digest[i] & 15];
    }
    return id;
  }

 private:
  static const EVP_MD* sha256() {
    static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);  // kept for the process's life
    return md;
  }
  EVP_MD_CTX* ctx_;
};

// rowOf fills every member of a node's row except its kids.
nodeRow rowOf(std::string_view source, const docNode& n, size_t index, spanIDs& ids) {
  nodeRow r;
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index);
  r.name.reserve(n.name.size() + (end - digits) + 2);
  r.name.append(n.name.view()).append(1, '[').append(digits, end).append(1, ']');
  r.dir = !n.kids.empty();
  size_t start = std::min(n.start, source.size()), stop = std::clamp(n.end, start, source.size());
  r.size = stop - start;
  r.id = ids.of(source.substr(start, stop - start));
  r.at = n.start;
  r.text = trimSpace(n.text);
  r.label = nodeLabel(n);
  r.rule = isCssKind(n.name);
  r.attrs.assign(n.attrs.begin(), n.attrs.end());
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

namespace {

nodeRow entryOf(std::string_view source, const docNode& node, size_t index, spanIDs& ids) {
  nodeRow top = rowOf(source, node, index, ids);
  // Each kids vector is sized before the rows below it are taken, so the pointers stay good.
  std::vector<std::pair<const docNode*, nodeRow*>> work{{&node, &top}};
  while (!work.empty()) {
    auto [n, r] = work.back();
    work.pop_back();
    r->kids.reserve(n->kids.size());
    for (size_t i = 0; i < n->kids.size(); i++) r->kids.push_back(rowOf(source, n->kids[i], i, ids));
    for (size_t i = 0; i < n->kids.size(); i++) work.emplace_back(&n->kids[i], &r->kids[i]);
  }
  return top;
}

}  // namespace

nodeRow nodeEntry(std::string_view source, const docNode& node, size_t index) {
  spanIDs ids;
  return entryOf(source, node, index, ids);
}

std::optional<std::vector<nodeRow>> nodeEntries(std::string_view source, const nodeList& roots,
                                                std::span<const std::string> steps) {
  auto at = nodeWalk(roots, steps);
  if (!at) return std::nullopt;
  std::vector<nodeRow> rows;
  rows.reserve(at->kids->size());
  spanIDs ids;
  for (size_t i = 0; i < at->kids->size(); i++) rows.push_back(entryOf(source, (*at->kids)[i], i, ids));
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
