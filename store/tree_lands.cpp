// Picking a free name beside a taken one.
#include "store/tree_lands.h"

#include <charconv>
#include <vector>

#include "store/row_order.h"

namespace vasp {
namespace {

std::string joined(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

// taker is the row that holds name in rows (compared lowered), other than the moved item; null if none.
const treeEntry* taker(const std::vector<treeEntry>& rows, std::string_view dir, std::string_view name,
                       std::string_view from) {
  auto want = lowerName(name);
  for (auto& row : rows)
    if (lowerName(row.name) == want && joined(dir, row.name) != from) return &row;
  return nullptr;
}

}  // namespace

std::string landsAt(store& s, std::string_view dest, std::string_view from) {
  auto cut = dest.rfind('/');
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : dest.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? dest : dest.substr(cut + 1);
  auto listed = s.list(dir);
  if (!listed) return std::string(dest);
  auto& rows = *listed;
  auto* taken = taker(rows, dir, name, from);
  if (!taken) return std::string(dest);

  // Place names cannot hold spaces, so a place gets "-" between its name and number.
  char sep = taken->key.empty() ? ' ' : '-';
  auto dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  std::string_view stem = name.substr(0, name.size() - ext.size());

  // A name that already carries a number ("notes 2") counts on from it instead of becoming "notes 2 2".
  uint64_t n = 2;
  auto gap = stem.rfind(sep);
  if (gap != std::string_view::npos && gap + 1 < stem.size()) {
    auto digits = stem.substr(gap + 1);
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc() && end == digits.data() + digits.size() && digits.front() != '0' && v >= 2) {
      n = v;
      stem = stem.substr(0, gap);
    }
  }
  // Each try that fails is held by a different row, so the loop ends within rows.size() + 1 tries.
  for (;; n++) {
    std::string candidate(stem);
    candidate += sep;
    candidate += std::to_string(n);
    candidate += ext;
    if (!taker(rows, dir, candidate, from)) return joined(dir, candidate);
  }
}

}  // namespace vasp
