// Fuzzes the `name value` lines reader: any bytes either are declined or give line nodes one level deep
// with a key each, and a line's name and value are always read from inside that line.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "outline/lines.h"
#include "outline/space.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  if (auto roots = lineTree(data)) {
    FUZZ_CHECK(!roots->empty(), "an accepted lines file with no line");
    checkTree(*roots, 0, size);
    for (auto& top : *roots) {
      FUZZ_CHECK(top.name == "line" && top.attrs.size() == 1 && top.attrs[0].first == "key",
                 "top-level node %s at %zu is not a keyed line", top.name.c_str(), top.start);
      for (auto& kid : top.kids)
        FUZZ_CHECK(kid.name == "line" && kid.kids.empty() && kid.attrs.size() == 1 && kid.attrs[0].first == "key",
                   "indented node %s at %zu is not a keyed line without children", kid.name.c_str(), kid.start);
    }
  }

  for (size_t pos = 0; pos <= size;) {
    size_t end = std::min(data.find('\n', pos), size);
    std::string_view line = trimSpace(data.substr(pos, end - pos));
    if (!line.empty()) {
      setting s = settingOf(line);
      FUZZ_CHECK(inside(s.name, line) && inside(s.value, line), "a setting read from outside its line");
      FUZZ_CHECK(!s.ok || !s.name.empty(), "a setting without a name");
    }
    pos = end + 1;
  }
  return 0;
}
