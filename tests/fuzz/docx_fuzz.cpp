// Fuzzes the Word reader: any bytes read without fault, and the nodes are flat paragraphs in order, each
// spanning exactly its own text within the text the reader built.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "outline/docx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto o = vasp::docxNodes(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t previous = 0;
  for (auto& n : o.roots) {
    bool named = n.name == "p" || n.name == "li" || (n.name.size() == 2 && n.name[0] == 'h' && n.name[1] >= '1' && n.name[1] <= '6');
    if (!named || !n.kids.empty() || !n.attrs.empty() || n.text.empty() || n.start < previous ||
        n.end != n.start + n.text.size() || n.end >= o.source.size() ||
        o.source.compare(n.start, n.text.size(), n.text) != 0 || o.source[n.end] != '\n') {
      std::fprintf(stderr, "invariant broken: node %s at %zu-%zu in a text of %zu\n", n.name.c_str(), n.start,
                   n.end, o.source.size());
      std::abort();
    }
    previous = n.end + 1;
  }
  return 0;
}
