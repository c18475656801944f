// Fuzzes the forgiving CSS reader: any bytes give a tree of known node kinds with spans inside the sheet,
// and the base offset (a style element's place in its HTML file) moves every span by exactly that much.
#include <cstdint>
#include <string_view>

#include "outline/css.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// sameShifted tells whether b is a with every span moved by shift, walking both trees side by side.
bool sameShifted(const vasp::nodeList& a, const vasp::nodeList& b, size_t shift) {
  std::vector<std::pair<const vasp::nodeList*, const vasp::nodeList*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->size() != y->size()) return false;
    for (size_t i = 0; i < x->size(); i++) {
      auto &p = (*x)[i], &q = (*y)[i];
      if (p.name != q.name || p.text != q.text || p.attrs != q.attrs || p.start + shift != q.start ||
          p.end + shift != q.end)
        return false;
      work.push_back({&p.kids, &q.kids});
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  auto roots = cssTree(data, 0);
  checkTree(roots, 0, size);
  std::vector<const docNode*> work;
  for (auto& r : roots) work.push_back(&r);
  while (!work.empty()) {
    const docNode* n = work.back();
    work.pop_back();
    FUZZ_CHECK(isCssKind(n->name), "unknown node kind \"%s\" at %zu", n->name.c_str(), n->start);
    for (auto& k : n->kids) work.push_back(&k);
  }

  constexpr size_t base = 1000;
  auto moved = cssTree(data, base);
  checkTree(moved, base, base + size);
  FUZZ_CHECK(sameShifted(roots, moved, base), "a base offset of %zu changed more than the spans", base);

  // Declarations come trimmed, and one without a property or a value is dropped.
  auto trimmed = [](std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    return !s.empty() && !space(s.front()) && !space(s.back());
  };
  for (auto& [property, value] : cssDecls(data))
    FUZZ_CHECK(trimmed(property) && trimmed(value), "declaration \"%s\": \"%s\" is empty or untrimmed",
               property.c_str(), value.c_str());
  return 0;
}
