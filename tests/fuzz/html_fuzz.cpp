// Fuzzes the forgiving HTML reader: any bytes give a tree whose spans nest inside the text, and the page
// summary and entity decoding take the same bytes without fault.
#include <cstdint>
#include <string_view>

#include "outline/html.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  checkTree(htmlTree(data), 0, size);

  pageSays(data);
  // A reference is 3 bytes at least ("&lt") and decodes to two 4-byte characters at most, so decoding can
  // never triple a text; a runaway copy would.
  for (bool inAttribute : {false, true}) {
    std::string plain = htmlUnescape(data, inAttribute);
    FUZZ_CHECK(plain.size() <= 3 * size, "unescaping %zu bytes gave %zu", size, plain.size());
    if (data.find('&') == std::string_view::npos)
      FUZZ_CHECK(plain == data, "unescaping a text without '&' changed it");
  }
  return 0;
}
