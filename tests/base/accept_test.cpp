// The weight an Accept-Encoding header gives a content coding.
#include "base/accept.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rows pin the lookup order: a coding's own entry wins, then "*", and failing both, identity
// is 1 and every other coding is 0. Names and "q" match case-insensitively, and a weight above 1,
// an empty weight, a weight with trailing junk or "-0" counts as 0.
TEST(codingWeight, readsOwnEntryThenStarThenTheDefault) {
  struct { std::string header, coding; double want; } cases[] = {
      {"gzip, deflate, br", "br", 1},
      {"gzip, deflate, br", "zstd", 0},
      {"gzip;q=0.8, br;q=0.3", "gzip", 0.8},
      {"gzip ; q=0.8 ,br", "br", 1},
      {"GZip;Q=0.5", "gzip", 0.5},
      {"*;q=0.2", "br", 0.2},
      {"*;q=0.2, br;q=0", "br", 0},
      {"br;q=0", "identity", 1},
      {"identity;q=0", "identity", 0},
      {"*;q=0", "identity", 0},
      {"", "identity", 1},
      {"", "gzip", 0},
      // Bad weights count as a refusal.
      {"br;q=1.5", "br", 0},
      {"br;q=", "br", 0},
      {"br;q=0.5x", "br", 0},
      {"br;q=-0", "br", 0},
      {"br;level=3", "br", 1},
      {",,br,,", "br", 1},
      {"brotli", "br", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.header + " / " + c.coding);
    EXPECT_DOUBLE_EQ(vasp::codingWeight(c.header, c.coding), c.want);
  }
}

}  // namespace
