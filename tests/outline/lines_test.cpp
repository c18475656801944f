// The `name value` lines reader: which files it takes, how lines group, and when it declines.
#include "outline/lines.h"

#include <gtest/gtest.h>

#include "tests/outline/tree_check.h"

namespace vasp {
namespace {

using namespace std::literals;

TEST(lineTree, readsSettingsAndGroups) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"name Alice\n! note\nage 30", R"(line[0]@0-10 "Alice" key=name; line[1]@18-24 "30" key=age)"},
      {"server main\n  port 80\n  host a",
       R"(line[0]@0-30 key=server main {line[0]@12-21 "80" key=port; line[1]@22-30 "a" key=host})"},
      // Spans leave out trailing space, tab and CR, but keep the indentation.
      {"port 80 \r\nname: My Site\t\r\n", R"(line[0]@0-7 "80" key=port; line[1]@10-23 "My Site" key=name)"},
      {"- item\nx = 1", R"(line[0]@0-6 "item" key=-; line[1]@7-12 "1" key=x)"},
      {"a 1\n\n  ! x\nb 2", R"(line[0]@0-3 "1" key=a; line[1]@11-14 "2" key=b)"},
      // Indentation before any top-level line makes a top-level line, which the next indented line joins.
      {"  port 80\n  host a", R"(line[0]@0-18 key=port 80 {line[0]@10-18 "a" key=host})"},
      // One level only: deeper lines still attach to the last top-level line.
      {"a b\n  c d\n    e f", R"(line[0]@0-17 key=a b {line[0]@4-9 "d" key=c; line[1]@10-17 "f" key=e})"},
      // A line that is no setting may still head a group.
      {"this is a whole sentence\n  k v", R"(line[0]@0-30 key=this is a whole sentence {line[0]@25-30 "v" key=k})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = lineTree(c.in);
    ASSERT_TRUE(t.has_value());
    expectSpans(*t, c.in.size());
    EXPECT_EQ(treeShape(*t), c.want);
  }
}

TEST(lineTree, declinesProseAndOtherFormats) {
  std::string_view cases[] = {
      "Hello there, how are you today",
      "[section]\nkey = value",
      "# heading\nport 80",
      "a b\nprose with many words in it\nc d",
      "port 80\nsome prose here and more",
      "server\n  this is a long sentence",
      "! only notes\n\n",
      "",
  };
  for (auto in : cases) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(lineTree(in).has_value());
  }
}

TEST(settingOf, splitsAtColonThenEqualsThenLastSpace) {
  struct {
    std::string_view in, name, value;
    bool ok;
  } cases[] = {
      {"port 8080", "port", "8080", true},
      {"name: My Site", "name", "My Site", true},
      {"x = 1", "x", "1", true},
      {"a  =  b", "a", "b", true},
      {"- item", "-", "item", true},
      {"a: b = c", "a", "b = c", true},
      {"url: http://x y", "url", "http://x y", true},
      {"max upload size 10mb", "max upload size", "10mb", true},
      {"this is a whole sentence", "this is a whole", "sentence", false},
      // Words are split on Unicode white space too.
      {"_a b\xC2\xA0" "c d e", "_a b\xC2\xA0" "c d", "e", false},
      {"# heading", "", "", false},
      {"key=value", "", "", false},
      {":  x", "", "", false},
      {"\xC3\x9C" "ber x", "", "", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto s = settingOf(c.in);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.value, c.value);
    EXPECT_EQ(s.ok, c.ok);
  }
}

TEST(lineTree, givesSoundSpansForArbitraryBytes) {
  auto alphabet = "ab :=!-_#\n\r\t \xC2\xA0\0\xFF"sv;
  int taken = 0;
  for (auto& in : arbitraryTexts(alphabet, 3000, 50)) {
    auto t = lineTree(in);
    if (!t) continue;
    taken++;
    expectSpans(*t, in.size());
    for (auto& n : *t)
      for (auto& k : n.kids) EXPECT_TRUE(n.start <= k.start && k.end <= n.end) << treeShape(*t);
  }
  EXPECT_GT(taken, 0);
}

}  // namespace
}  // namespace vasp
