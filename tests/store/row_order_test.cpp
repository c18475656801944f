// Natural name order and row ranks.
#include "store/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vasp {
namespace {

// Digit runs compare by numeric value with leading zeros ignored, so "x01" ties "x1" and "99"
// comes before "100". Letters compare without case, including "Ä" and "ä". A prefix comes first,
// and a digit sorts before a letter, so "1a" precedes "a".
TEST(lessName, comparesDigitRunsAsNumbersAndLettersWithoutCase) {
  struct {
    std::string_view a, b;
    int want;  // -1 a first, 0 neither, 1 b first
  } cases[] = {
      {"file2", "file10", -1}, {"file10", "file2", 1}, {"007", "7", 0},     {"a007b", "a7c", -1},
      {"File", "file", 0},     {"a", "ab", -1},        {"a9", "A10", -1},   {"x01", "x1", 0},
      {"0", "00", 0},          {"b", "a10", 1},        {"1a", "a", -1},     {"img12.png", "img012.png", 0},
      {"99", "100", -1},       {"a.b", "a_b", -1},     {"Ärger", "ärger", 0}, {"", "a", -1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    // Both directions are checked, so a tie (want 0) must be false both ways.
    EXPECT_EQ(lessName(c.a, c.b), c.want < 0);
    EXPECT_EQ(lessName(c.b, c.a), c.want > 0);
  }
}

// Listings sort by nameKey, which must order every pair of names exactly as lessName does.
TEST(nameKey, ordersNamesAsLessNameDoes) {
  // The pieces include long digit runs, leading zeros, two-byte letters, punctuation and a lone
  // 0xFF byte. Random joins then form digit runs that span pieces. The fixed seed makes the 20000
  // pairs the same on every run.
  const char* pieces[] = {"a", "A", "b", "z", "0", "00", "1", "9", "10", "99", "100", "123456789", "1234567890",
                          "12345678901234567890", "000000000001", ".", "-", " ", "\xc3\x84", "\xc3\xa4", "\xff"};
  std::mt19937 rng(7);
  auto name = [&] {
    std::string out;
    for (int n = int(rng() % 5); n >= 0; n--) out += pieces[rng() % std::size(pieces)];
    return out;
  };
  for (int i = 0; i < 20000; i++) {
    std::string a = name(), b = name();
    int byKey = nameKey(a).compare(nameKey(b));
    // compare gives any sign and size, so both sides are reduced to -1, 0 or 1 before comparing.
    int want = lessName(a, b) ? -1 : lessName(b, a) ? 1 : 0;
    ASSERT_EQ(byKey < 0 ? -1 : byKey > 0 ? 1 : 0, want) << "\"" << a << "\" vs \"" << b << "\"";
  }
}

// Index files come first, then folders, then the other files, each group ordered by lessName. A
// folder named "index.d" ranks as a folder, not an index file, and "index.html" precedes
// "INDEX.md" because "h" sorts before "m".
TEST(rowLess, putsIndexFilesThenFoldersThenOtherFiles) {
  auto file = [](std::string n) {
    treeEntry row;
    row.name = std::move(n);
    return row;
  };
  auto folder = [&](std::string n) {
    treeEntry row = file(std::move(n));
    row.dir = true;
    return row;
  };
  std::vector<treeEntry> rows{file("b"), folder("index.d"), file("a10"), file("INDEX.md"), folder("A"),
                              file("a9"), file("index.html")};
  std::stable_sort(rows.begin(), rows.end(), rowLess);
  std::vector<std::string> names;
  for (auto& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"index.html", "INDEX.md", "A", "index.d", "a9", "a10", "b"}));
}

}  // namespace
}  // namespace vasp
