// Cleaning tree paths from outside.
#include "store/tree_path.h"

#include <gtest/gtest.h>

namespace vasp {
namespace {

TEST(cleanTreePath, trimsSlashesAndRefusesEscapesAndControlCharacters) {
  struct {
    std::string_view in;
    std::string_view want;
    bool ok;
  } cases[] = {
      {"/a/b/", "a/b", true},  {"a/..b", "a/..b", true}, {"a//./b", "a//./b", true}, {"///x", "x", true},
      {".", ".", true},        {"a/../b", "", false},    {"..", "", false},          {"/../", "", false},
      {"a/..", "", false},     {"a\tb", "", false},      {"a\nb", "", false},        {"", "", false},
      {"///", "", false},
  };
  // Outer slashes are trimmed, but inner "//" and "." stay. Only a whole ".." step fails, so
  // "a/..b" passes. Tabs, newlines, the empty path and a path of only slashes all fail.
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = cleanTreePath(c.in);
    EXPECT_EQ(got.has_value(), c.ok);
    if (c.ok && got) {
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace vasp
