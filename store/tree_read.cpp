// Node reads.
#include "store/tree_read.h"

#include <algorithm>

#include "base/content.h"
#include "outline/blob.h"
#include "outline/paths.h"

namespace vasp {

bool treeRead(response& w, request& r, store& s, std::string_view path) {
  auto t = nodeAt([&](std::string_view p) { return s.isFile(p); },
                  [&](std::string_view p) { return s.read(p); }, path);
  if (!t.isNodePath) return false;
  std::optional<walked> at;
  if (!t.roots.empty()) at = nodeWalk(t.roots, t.steps);
  if (!at || !at->node) {
    fault(w, "404 page not found", 404);
    return true;
  }
  // A span reaching past the text (a reader's slip) is cut to fit rather than read out of bounds.
  size_t start = std::min(at->node->start, t.source.size());
  size_t end = std::clamp(at->node->end, start, t.source.size());
  std::string_view bytes = std::string_view(t.source).substr(start, end - start);
  w.head().set("Content-Encoding", "identity");
  std::string id = blobID(bytes);
  w.head().set("ETag", "\"" + id + "\"");
  serveContent(w, r, t.file, 0, memorySource(bytes));
  return true;
}

}  // namespace vasp
