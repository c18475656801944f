// Fuzzes the span-keeping JSON reader and the validity check: any bytes give at most one value of known
// kinds with sound spans; valid JSON gives exactly one value with only white space after it, and whatever
// Boost.JSON accepts the validity check accepts too.
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "outline/json_tree.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  auto roots = jsonTree(data);
  FUZZ_CHECK(roots.size() <= 1, "%zu top-level values", roots.size());
  checkTree(roots, 0, size);

  bool valid = jsonValid(data);
  std::vector<const docNode*> work;
  for (auto& r : roots) work.push_back(&r);
  while (!work.empty()) {
    const docNode* n = work.back();
    work.pop_back();
    bool container = n->name == "object" || n->name == "array";
    FUZZ_CHECK(container || n->name == "string" || n->name == "number" || n->name == "bool" || n->name == "null",
               "unknown kind \"%s\" at %zu", n->name.c_str(), n->start);
    FUZZ_CHECK(container || n->kids.empty(), "a %s at %zu has children", n->name.c_str(), n->start);
    for (auto& k : n->kids) {
      bool keyed = !k.attrs.empty() && k.attrs[0].first == "key";
      if (valid)
        FUZZ_CHECK(keyed == (n->name == "object"), "a %s in an %s at %zu %s a key", k.name.c_str(), n->name.c_str(),
                   k.start, keyed ? "has" : "lacks");
      work.push_back(&k);
    }
  }

  if (valid) {
    FUZZ_CHECK(roots.size() == 1, "valid JSON gave %zu values", roots.size());
    for (size_t i = roots[0].end; i < size; i++)
      FUZZ_CHECK(data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r' || data[i] == '\f',
                 "valid JSON has byte 0x%02x after its value, at %zu", (unsigned char)data[i], i);
  }
  if (parseJSON(data)) FUZZ_CHECK(valid, "Boost.JSON accepts what jsonValid declines");
  return 0;
}
