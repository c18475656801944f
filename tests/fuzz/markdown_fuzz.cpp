// Fuzzes the Markdown block reader: any bytes give blocks of the known kinds, one after another without
// overlapping, with list items as the only children; the line tests stay inside the line they are given.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "outline/markdown.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::string_view blockKinds[] = {"head", "pre", "h1", "h2", "h3", "h4", "h5", "h6",
                                           "hr",   "ul",  "ol", "p",  "blockquote"};

// checkCut holds blocks to following one another: each ends (at its last line's LF) before the next starts.
void checkCut(const vasp::nodeList& nodes) {
  for (size_t i = 1; i < nodes.size(); i++)
    FUZZ_CHECK(nodes[i - 1].end < nodes[i].start,
               "%s[%zu] (%zu-%zu) overlaps %s[%zu] (%zu-%zu)", nodes[i - 1].name.c_str(), i - 1, nodes[i - 1].start,
               nodes[i - 1].end, nodes[i].name.c_str(), i, nodes[i].start, nodes[i].end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  auto roots = mdTree(data);
  checkTree(roots, 0, size);
  checkCut(roots);
  for (auto& b : roots) {
    FUZZ_CHECK(std::ranges::find(blockKinds, b.name) != std::end(blockKinds), "unknown block \"%s\" at %zu",
               b.name.c_str(), b.start);
    bool list = b.name == "ul" || b.name == "ol";
    FUZZ_CHECK(list ? !b.kids.empty() : b.kids.empty(), "%s at %zu has %zu children", b.name.c_str(), b.start,
               b.kids.size());
    for (auto& item : b.kids)
      FUZZ_CHECK(item.name == "li" && item.kids.empty(), "a %s inside %s at %zu", item.name.c_str(), b.name.c_str(),
                 b.start);
    checkCut(b.kids);
  }

  for (size_t pos = 0; pos <= size;) {
    size_t end = std::min(data.find('\n', pos), size);
    std::string_view line = data.substr(pos, end - pos);
    auto h = mdHeading(line);
    FUZZ_CHECK(h.level >= 0 && h.level <= 6 && (h.level == 0 || h.text <= line.size()), "heading %d at %zu", h.level,
               h.text);
    auto b = mdBullet(line);
    FUZZ_CHECK(b.kind.empty() || b.text <= line.size(), "bullet text at %zu in a line of %zu", b.text, line.size());
    if (auto info = mdFence(line))
      FUZZ_CHECK(info->data() >= line.data() && info->data() + info->size() <= line.data() + line.size(),
                 "a fence's info string is not inside its line");
    pos = end + 1;
  }
  return 0;
}
