// The Word reader: paragraph kinds from styles and numbering, the text it builds and the offsets into it,
// and documents it cannot read.
#include "outline/docx.h"

#include <gtest/gtest.h>

#include "base/zip_part.h"
#include "tests/outline/tree_check.h"
#include "tests/outline/zipped.h"

namespace vasp {
namespace {

// wordFile zips a document.xml whose body is the given paragraphs, as Word lays the parts out.
std::string wordFile(std::string_view body) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
      std::string(body) + "</w:body></w:document>";
  return zipped({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
}

std::string para(std::string_view props, std::string_view runs) {
  return "<w:p><w:pPr>" + std::string(props) + "</w:pPr>" + std::string(runs) + "</w:p>";
}

std::string run(std::string_view text) { return "<w:r><w:t>" + std::string(text) + "</w:t></w:r>"; }

std::string style(std::string_view id) { return R"(<w:pStyle w:val=")" + std::string(id) + R"("/>)"; }

constexpr std::string_view numbered = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";

TEST(docxNodes, makesHeadingsAndListItemsOverItsOwnText) {
  std::string data = wordFile(para(style("Title"), run("Title")) + para(style("Heading2"), run("Intro")) +
                              para("", run("   ")) + para(numbered, run("one")));
  auto o = nodeRoots("notes/plan.DOCX", data);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.source, "Title\nIntro\none\n");
  EXPECT_EQ(treeShape(o.roots), R"(h1[0]@0-5 "Title"; h2[1]@6-11 "Intro"; li[2]@12-15 "one")");
}

TEST(docxNodes, readsParagraphTextAndKinds) {
  struct {
    std::string body, want;
  } cases[] = {
      // Tabs and breaks between runs; field codes outside <t> are left out.
      {para("", run("a") + "<w:r><w:tab/></w:r>" + run("b")), "p[0]@0-3 \"a\tb\""},
      {para("", run("x") + "<w:r><w:br/></w:r>" + run("y")), R"(p[0]@0-3 "x\ny")"},
      {para("", R"(<w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>)" + run("7")),
       R"(p[0]@0-1 "7")"},
      // Text is trimmed and entities are decoded; the span covers the trimmed text only.
      {para("", run(" Tom &amp; Jerry ")), R"(p[0]@0-11 "Tom & Jerry")"},
      // Style ids are compared without spaces and case; only heading 1 to 6 count.
      {para(style("heading 3"), run("h")), R"(h3[0]@0-1 "h")"},
      {para(style("Heading7"), run("h")), R"(p[0]@0-1 "h")"},
      {para(style("Subtitle"), run("s")), R"(h2[0]@0-1 "s")"},
      {para(style("Quote"), run("q")), R"(p[0]@0-1 "q")"},
      // The later of numbering and a heading style decides; a plain style after numbering does not.
      {para(std::string(numbered) + style("Heading1"), run("n")), R"(h1[0]@0-1 "n")"},
      {para(style("Heading1") + std::string(numbered), run("n")), R"(li[0]@0-1 "n")"},
      {para(std::string(numbered) + style("ListParagraph"), run("n")), R"(li[0]@0-1 "n")"},
      // Each paragraph starts afresh.
      {para(numbered, run("a")) + para("", run("b")), R"(li[0]@0-1 "a"; p[1]@2-3 "b")"},
      // Text in a table cell's paragraphs counts like any other.
      {"<w:tbl><w:tr><w:tc>" + para("", run("cell")) + "</w:tc></w:tr></w:tbl>", R"(p[0]@0-4 "cell")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto o = docxNodes(wordFile(c.body));
    ASSERT_TRUE(o.ok);
    expectSpans(o.roots, o.source.size());
    EXPECT_EQ(treeShape(o.roots), c.want);
    for (auto& n : o.roots) EXPECT_EQ(o.source.substr(n.start, n.end - n.start), n.text);
  }
}

TEST(docxNodes, keepsWhatItReadBeforeBrokenXml) {
  auto o = docxNodes(wordFile(para("", run("kept")) + "<w:p><w:r><w:t>lost</w:r>"));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(treeShape(o.roots), R"(p[0]@0-4 "kept")");
  EXPECT_EQ(o.source, "kept\n");
}

TEST(docxNodes, stopsReadingAPartThatInflatesPastItsLimit) {
  // A few hundred kilobytes of archive that would inflate to more than the limit: what came before is kept.
  std::string huge(zipEntry::maxBytes + 1000, 'a');
  auto o = docxNodes(wordFile(para("", run("kept")) + para("", run(huge)) + para("", run("after"))));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(treeShape(o.roots), R"(p[0]@0-4 "kept")");
}

TEST(docxNodes, hasNoOutlineWithoutItsDocumentPart) {
  std::string whole = wordFile(para("", run("x")));
  std::string cases[] = {
      "",
      "plain text, not an archive",
      zipped({{"word/styles.xml", "<w:styles/>"}, {"document.xml", "<w:p/>"}}),
      whole.substr(0, 20),
  };
  for (auto& c : cases) {
    auto o = docxNodes(c);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.roots.empty());
  }
  // Every cut of a real file reads without fault, as an outline or as none.
  for (size_t n = 0; n < whole.size(); n++) {
    auto o = docxNodes(std::string_view(whole).substr(0, n));
    expectSpans(o.roots, o.source.size());
  }
}

}  // namespace
}  // namespace vasp
