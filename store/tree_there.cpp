// The row a write leaves behind.
#include "store/tree_there.h"

#include "store/json_reply.h"

namespace vasp {

// Splitting at the last "/", "a/b/c.md" lists "a/b" and looks for "c.md", while a bare "c.md"
// lists the top folder. Names compare exactly, and the first match wins.
std::optional<treeEntry> rowAt(store& s, std::string_view path) {
  auto cut = path.rfind('/');
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  auto rows = s.list(dir);
  if (!rows) return std::nullopt;
  for (auto& row : *rows)
    if (row.name == name) return std::move(row);
  return std::nullopt;
}

void there(response& w, const request& r, store& s, std::string_view path) {
  if (wantsJSON(r)) {
    if (auto row = rowAt(s, path)) {
      writeJSON(w, *row);
      return;
    }
  }
  // A client not wanting JSON, or a row not found, gets 204 with no body.
  w.status(204);
}

}  // namespace vasp
