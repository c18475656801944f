// The span-keeping JSON reader and the strict validity check: nodes and spans on good and damaged JSON,
// string decoding, and nesting far deeper than any call stack allows.
#include "outline/json_tree.h"

#include <gtest/gtest.h>

#include "tests/outline/tree_check.h"

namespace vasp {
namespace {

using namespace std::literals;

// Each input must give at least no root and at most one, with spans inside the input, before its
// shape is compared.
std::string json(std::string_view in) {
  auto t = jsonTree(in);
  EXPECT_LE(t.size(), 1u);
  expectSpans(t, in.size());
  return treeShape(t);
}

// "[1,,2]" gives an empty number node at 3-3 for the missing element, while the trailing comma in
// "[1,]" gives no node. Leading space, including \f, is skipped, and whatever follows the first
// value is ignored. "]" yields an empty number at 0-0, and bare tokens such as "tru" and "a:b" are
// kept as number text.
TEST(jsonTree, keepsSpansOfValuesAndMembers) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {R"({"a": 1, "b": [true, null]})",
       R"(object[0]@0-27 {number[0]@1-7 "1" key=a; array[1]@9-26 key=b {bool[0]@15-19 "true"; null[1]@21-25 "null"}})"},
      {R"([{"k":"v"},"s"])", R"(array[0]@0-15 {object[0]@1-10 {string[0]@2-9 "v" key=k}; string[1]@11-14 "s"})"},
      {"[1,,2]", R"(array[0]@0-6 {number[0]@1-2 "1"; number[1]@3-3; number[2]@4-5 "2"})"},
      {"[1,]", R"(array[0]@0-4 {number[0]@1-2 "1"})"},
      {" \f\n[ ]x", "array[0]@3-6"},
      {"1 2", R"(number[0]@0-1 "1")"},
      {"", ""},
      {"  \n", ""},
      {"]", "number[0]@0-0"},
      {"tru", R"(number[0]@0-3 "tru")"},
      {"false", R"(bool[0]@0-5 "false")"},
      {"null,", R"(null[0]@0-4 "null")"},
      {"[a:b]", R"(array[0]@0-5 {number[0]@1-4 "a:b"})"},
      // A byte-order mark before the value is not part of it.
      {"\xEF\xBB\xBF[1]", R"(array[0]@3-6 {number[0]@4-5 "1"})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(json(c.in), c.want);
  }
}

// Unclosed containers run to the end of the input. Reading stops at the first token that does not
// fit, so {"a":1 "b":2} keeps only member a, and ["abc keeps the raw token, quote included, as the
// string's text.
TEST(jsonTree, keepsWhatItReadBeforeTheDamage) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {R"({"a": [1, 2)", R"(object[0]@0-11 {array[0]@1-11 key=a {number[0]@7-8 "1"; number[1]@10-11 "2"}})"},
      {"[1 x]", R"(array[0]@0-3 {number[0]@1-2 "1"})"},
      {R"({"a" 1})", R"(object[0]@0-7 {number[0]@1-6 "1" key=a})"},
      {R"({"a":)", "object[0]@0-5"},
      {"{a:1}", "object[0]@0-1"},
      {R"({"a":1 "b":2})", R"(object[0]@0-7 {number[0]@1-6 "1" key=a})"},
      {R"(["abc)", R"(array[0]@0-5 {string[0]@1-5 ""abc"})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(json(c.in), c.want);
  }
}

TEST(jsonTree, decodesStringsOrKeepsTheToken) {
  struct {
    std::string_view in, text;
    size_t end;
  } cases[] = {
      {R"("a\"b")", "a\"b", 6},
      {R"("\/\\\b\f\n\r\t")", "/\\\b\f\n\r\t", 16},
      {R"("\u00e9\ud83d\ude00")", "\xC3\xA9\xF0\x9F\x98\x80", 20},
      // A lone surrogate and invalid UTF-8 become U+FFFD.
      {R"("\ud800x")", "\xEF\xBF\xBDx", 9},
      {"\"\xFF\"", "\xEF\xBF\xBD", 3},
      // Not decodable: a bad escape, a raw control byte, an unclosed string (the backslash eats the quote).
      {R"("\q")", R"("\q")", 4},
      {"\"a\x01\"", "\"a\x01\"", 4},
      {R"("\u12")", R"("\u12")", 6},
      {R"("a\")", R"("a\")", 4},
      // Escapes after a long plain stretch; and strings that stop decoding after some escapes, whose end is
      // still found past escaped quotes, or is the end of the text.
      {R"("plain text longer than sixteen bytes\tthen an escape")",
       "plain text longer than sixteen bytes\tthen an escape", 54},
      {R"("a\nb\qc\"d")", R"("a\nb\qc\"d")", 12},
      {R"("a\nb)", R"("a\nb)", 5},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = jsonTree(c.in);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].name, "string");
    EXPECT_EQ(t[0].text, c.text);
    EXPECT_EQ(t[0].end, c.end);
  }
  auto t = jsonTree(R"({"\u0041":1,"\q":2})");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(treeShape(t), R"(object[0]@0-19 {number[0]@1-11 "1" key=A; number[1]@12-18 "2" key="\q"})");
}

// Each '[' is one byte, so level n starts at n, and when closed it ends n bytes before the end.
TEST(jsonTree, readsAndFreesNestingDeeperThanTheStack) {
  const size_t depth = 100000;
  std::string open(depth, '[');
  std::string closed = open + std::string(depth, ']');
  // The tree is built and destroyed in every iteration, so freeing a 100,000-deep tree is
  // exercised here as well.
  for (auto* in : {&open, &closed}) {
    auto t = jsonTree(*in);
    expectSpans(t, in->size());
    size_t levels = 0;
    for (const nodeList* level = &t; !level->empty(); level = &(*level)[0].kids) {
      const docNode& n = (*level)[0];
      ASSERT_EQ(n.name, "array");
      ASSERT_EQ(n.start, levels);
      ASSERT_EQ(n.end, in == &open ? in->size() : in->size() - levels);
      levels++;
    }
    EXPECT_EQ(levels, depth);
  }
  // The closed text is valid; the open one has no closing brackets and is not.
  EXPECT_TRUE(jsonValid(closed));
  EXPECT_FALSE(jsonValid(open));
}

// Unlike jsonTree, validity rejects \f as white space ("\f1"), trailing commas, leading zeros,
// bare signs and any trailing value, such as the extra ']' in "[1]]".
TEST(jsonValid, acceptsExactlyOneWellFormedValue) {
  struct {
    std::string_view in;
    bool ok;
  } cases[] = {
      {R"({"a":[1,-2.5e-3,0,1E+2,true,false,null,"x\u00e9\n"],"b":{}})", true},
      {" \r\n\t[ ] ", true},
      {R"("")", true},
      {"-0.0", true},
      {"", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"1e", false},
      {"+1", false},
      {R"({"a" 1})", false},
      {R"({a:1})", false},
      {"[", false},
      {"[1}", false},
      {"1 2", false},
      {"\f1", false},
      {"tru", false},
      {"nulll", false},
      {R"("\u12")", false},
      {R"("\x")", false},
      {"\"a\x01\"", false},
      {"\"abc", false},
      {"[1]]", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(jsonValid(c.in), c.ok);
  }
}

// jsonValid's result is discarded: this only requires that it returns on any of these bytes.
TEST(jsonTree, givesSoundSpansForArbitraryBytes) {
  auto alphabet = "[]{}\",:\\u0 \n\tatrue\0\xFF\xC2"sv;
  for (auto& in : arbitraryTexts(alphabet, 3000, 60)) {
    auto t = jsonTree(in);
    ASSERT_LE(t.size(), 1u);
    expectSpans(t, in.size());
    jsonValid(in);
  }
}

}  // namespace
}  // namespace vasp
