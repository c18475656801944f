// The Markdown block reader: how text is cut into addressable blocks, and that any bytes give a sound tree.
#include "outline/markdown.h"

#include <gtest/gtest.h>

#include "tests/outline/tree_check.h"

namespace vasp {
namespace {

using namespace std::literals;

// Every shape comparison here also checks that all spans stay within the input.
std::string md(std::string_view in) {
  auto t = mdTree(in);
  expectSpans(t, in.size());
  return treeShape(t);
}

// The blank line after "# Title" puts the paragraph at 9. The ul spans from its first item's start
// to its last item's end, 29 to 36. Block indexes count across kinds, so the ol is index 3.
TEST(mdTree, cutsBlocksAsTheyAreNumberedInNodePaths) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"# Title\n\nSome text\nmore text\n- a\n- b\n\n1. one\n",
       R"(h1[0]@0-7 "Title"; p[1]@9-28 "Some text\nmore text"; ul[2]@29-36 {li[0]@29-32 "a"; li[1]@33-36 "b"}; )"
       R"(ol[3]@38-44 {li[0]@38-44 "one"})"},
      {"", ""},
      {"\n\n  \n", ""},
      // Paragraph lines are trimmed of Unicode white space; a line of only such space is blank.
      {"  a  \n\xC2\xA0" "b\n\xE3\x80\x80\nc", R"(p[0]@0-9 "a\nb"; p[1]@14-15 "c")"},
      // CR belongs to its line's span but not to the text.
      {"# T\r\n\r\nx\r\ny\r\n", R"(h1[0]@0-4 "T"; p[1]@7-12 "x\ny")"},
      // What is not recognised falls into a paragraph.
      {"Title\n===", R"(p[0]@0-9 "Title\n===")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(md(c.in), c.want);
  }
}

// Front matter needs a closing line. "---\n---\nx" gives a head spanning both lines, 0 to 7, while
// the unclosed "---\ntext" reads as a rule and then a paragraph. Away from the first line, ---
// lines are always rules.
TEST(mdTree, readsFrontMatterOnlyWhenClosedOnTheFirstLine) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"---\ntitle: x\n---\n# H", R"(head[0]@0-16 "title: x"; h1[1]@17-20 "H")"},
      {"---\n---\nx", R"(head[0]@0-7; p[1]@8-9 "x")"},
      // The first line only needs to be --- once trimmed; the closing line only needs to begin with ---.
      {"  ---\na: b\n----x\nrest", R"(head[0]@0-16 "a: b"; p[1]@17-21 "rest")"},
      {"---\ntext", R"(hr[0]@0-3; p[1]@4-8 "text")"},
      {"x\n\n---\na\n---", R"(p[0]@0-1 "x"; hr[1]@3-6; p[2]@7-8 "a"; hr[3]@9-12)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(md(c.in), c.want);
  }
}

// In ">> x" one marker is stripped, leaving "> x" as the text.
TEST(mdTree, endsParagraphsAtTheLinesThatStartOtherBlocks) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"para\n---", R"(p[0]@0-4 "para"; hr[1]@5-8)"},
      {"a\n## b\nc", R"(p[0]@0-1 "a"; h2[1]@2-6 "b"; p[2]@7-8 "c")"},
      {"a\n- b", R"(p[0]@0-1 "a"; ul[1]@2-5 {li[0]@2-5 "b"})"},
      {"a\n```\nb", R"(p[0]@0-1 "a"; pre[1]@2-7 "b")"},
      {"> quoted\n> more\nplain", R"(blockquote[0]@0-15 "quoted\nmore"; p[1]@16-21 "plain")"},
      {"plain\n  > q", R"(p[0]@0-5 "plain"; blockquote[1]@6-11 "q")"},
      {">> x", R"(blockquote[0]@0-4 "> x")"},
      // A comment only counts at a block's first line.
      {"a\n<!-- b -->", R"(p[0]@0-12 "a\n<!-- b -->")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(md(c.in), c.want);
  }
}

// Lists do not nest: the indented "- b" and "* c" join the same ul. A change between ul and ol, a
// blank line or a plain line starts a new block. "1)" and "10." share one ol, and the empty item
// "- " keeps a 0-2 span with no text.
TEST(mdTree, makesFlatListsOfOneKind) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"- a\n  - b\n* c", R"(ul[0]@0-13 {li[0]@0-3 "a"; li[1]@4-9 "b"; li[2]@10-13 "c"})"},
      {"- a\n1. b\n- c", R"(ul[0]@0-3 {li[0]@0-3 "a"}; ol[1]@4-8 {li[0]@4-8 "b"}; ul[2]@9-12 {li[0]@9-12 "c"})"},
      {"- a\n\n- b", R"(ul[0]@0-3 {li[0]@0-3 "a"}; ul[1]@5-8 {li[0]@5-8 "b"})"},
      {"- a\ntext", R"(ul[0]@0-3 {li[0]@0-3 "a"}; p[1]@4-8 "text")"},
      {"-  a  \n1) b\n10. c", R"(ul[0]@0-6 {li[0]@0-6 "a"}; ol[1]@7-17 {li[0]@7-11 "b"; li[1]@12-17 "c"})"},
      {"- \n+ x", R"(ul[0]@0-6 {li[0]@0-2; li[1]@3-6 "x"})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(md(c.in), c.want);
  }
}

// Information after the fence becomes lang. An unclosed fence runs to the end of the input, and a
// "```js" line inside a block closes it. Tildes are not fences here.
TEST(mdTree, readsCodeBlocksUpToTheNextFenceLine) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"```js\ncode\n```", R"(pre[0]@0-14 "code" lang=js)"},
      {"  ```py \nx\n  ```", R"(pre[0]@0-16 "x" lang=py)"},
      // Unclosed: the rest of the text, trailing LFs dropped from the code.
      {"```\na\n\nb\n", R"(pre[0]@0-9 "a\n\nb")"},
      {"```", R"(pre[0]@0-3)"},
      // Any fence line closes, whatever its info string; what is inside is not read as blocks.
      {"```md\n```js\nx", R"(pre[0]@0-11 lang=md; p[1]@12-13 "x")"},
      {"```\n# h\n\n```", R"(pre[0]@0-12 "# h")"},
      {"~~~\nx\n~~~", R"(p[0]@0-9 "~~~\nx\n~~~")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(md(c.in), c.want);
  }
}

// Everything through the closing line is dropped, so " tail" vanishes and "para" starts at 18. An
// unclosed comment drops the rest of the text. An indented comment is read as a paragraph.
TEST(mdTree, skipsCommentsToTheEndOfTheirClosingLine) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"<!-- a\nb --> tail\npara", R"(p[0]@18-22 "para")"},
      {"<!-- a\n# b", ""},
      // "<!-->" does not close itself: the search starts after the opening.
      {"<!-->\n# h\n-->x\ny", R"(p[0]@15-16 "y")"},
      {" <!-- x -->", R"(p[0]@0-11 "<!-- x -->")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(md(c.in), c.want);
  }
}

// A heading needs a space after 1 to 6 '#' marks, and a trailing '#' stays in the text. A rule
// needs three or more of one character, with spaces allowed in between.
TEST(mdTree, readsHeadingsAndRulesByTheirExactShape) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"#tag\n# a #\n####### x\n###### six",
       R"(p[0]@0-4 "#tag"; h1[1]@5-10 "a #"; p[2]@11-20 "####### x"; h6[3]@21-31 "six")"},
      {"#\nx", R"(p[0]@0-3 "#\nx")"},
      {"   ### \xC2\xA0" "deep\xC2\xA0", R"(h3[0]@0-15 "deep")"},
      {"* * *\n_ _ _\n- - -", R"(hr[0]@0-5; hr[1]@6-11; hr[2]@12-17)"},
      {"--\n-*-", R"(p[0]@0-6 "--\n-*-")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(md(c.in), c.want);
  }
}

// The fields for heading and bullet text are offsets into the line: "## x" gives 3 and "  * b"
// gives 4. They are checked only when a match is expected. A leading tab disqualifies headings and
// fences, and a fence's info string is trimmed.
TEST(mdLineTests, recogniseTheirLinesExactly) {
  struct {
    std::string_view line;
    int heading;
    size_t headingText;
    bool rule;
    std::string_view bullet;
    size_t bulletText;
    bool quoted;
    bool fence;
    std::string_view info;
  } cases[] = {
      {"## x", 2, 3, false, "", 0, false, false, ""},
      {"  # x", 1, 4, false, "", 0, false, false, ""},
      {"\t# x", 0, 0, false, "", 0, false, false, ""},
      {"#x", 0, 0, false, "", 0, false, false, ""},
      {"---", 0, 0, true, "", 0, false, false, ""},
      {" _ _ _ ", 0, 0, true, "", 0, false, false, ""},
      {"- - x", 0, 0, false, "ul", 2, false, false, ""},
      {"  * b", 0, 0, false, "ul", 4, false, false, ""},
      {"+ c", 0, 0, false, "ul", 2, false, false, ""},
      {"12. x", 0, 0, false, "ol", 4, false, false, ""},
      {" 3) y", 0, 0, false, "ol", 4, false, false, ""},
      {"1.x", 0, 0, false, "", 0, false, false, ""},
      {"-a", 0, 0, false, "", 0, false, false, ""},
      {"1. ", 0, 0, false, "ol", 3, false, false, ""},
      {"1.", 0, 0, false, "", 0, false, false, ""},
      {"  > x", 0, 0, false, "", 0, true, false, ""},
      {"x > y", 0, 0, false, "", 0, false, false, ""},
      {"```", 0, 0, false, "", 0, false, true, ""},
      {"   ```  c++ x ", 0, 0, false, "", 0, false, true, "c++ x"},
      {"``", 0, 0, false, "", 0, false, false, ""},
      {"\t```", 0, 0, false, "", 0, false, false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    // All five recognisers run on every line, so each case also shows the kinds it does not match.
    auto h = mdHeading(c.line);
    EXPECT_EQ(h.level, c.heading);
    if (c.heading) {
      EXPECT_EQ(h.text, c.headingText);
    }
    EXPECT_EQ(mdRule(c.line), c.rule);
    auto b = mdBullet(c.line);
    EXPECT_EQ(b.kind, c.bullet);
    if (!c.bullet.empty()) {
      EXPECT_EQ(b.text, c.bulletText);
    }
    EXPECT_EQ(mdQuoted(c.line), c.quoted);
    auto f = mdFence(c.line);
    EXPECT_EQ(f.has_value(), c.fence);
    if (f) {
      EXPECT_EQ(*f, c.info);
    }
  }
}

// Besides span bounds, each list item must lie inside its parent list.
TEST(mdTree, givesSoundSpansForArbitraryBytes) {
  auto alphabet = "#-*_+> \n\r\t`~<!1.)0a\0\xFF\xC2\xA0\xE2\x80"sv;
  for (auto& in : arbitraryTexts(alphabet, 3000, 60)) {
    auto t = mdTree(in);
    expectSpans(t, in.size());
    for (auto& n : t)
      for (auto& li : n.kids) EXPECT_TRUE(n.start <= li.start && li.end <= n.end) << treeShape(t);
  }
}

}  // namespace
}  // namespace vasp
