// Node paths and node entries: steps, splitting a path at its file, walking, labels, the choice of reader
// for a file, and the rows an outline listing answers.
#include "outline/paths.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "outline/css.h"
#include "outline/entry.h"
#include "outline/html.h"
#include "outline/json_tree.h"
#include "outline/lines.h"
#include "outline/markdown.h"
#include "tests/outline/tree_check.h"

namespace vasp {
namespace {

using namespace std::literals;

// Each case gives the text of one step and what nodeStep should read from it. The name is
// lowercased ("P[07]" gives "p") and is everything before the bracket, so "a]b[1]" keeps "a]b".
// The index allows leading zeros and a leading "+", and also "-0". It rejects a negative number,
// an empty or unclosed bracket, a space, trailing text, a number too large to hold, and an empty
// name.
TEST(nodeStep, readsNameAndIndex) {
  struct {
    std::string_view in, name;
    size_t index;
    bool ok;
  } cases[] = {
      {"p[1]", "p", 1, true},         {"P[07]", "p", 7, true},   {"h2[3]", "h2", 3, true},
      {"p[+2]", "p", 2, true},        {"p[-0]", "p", 0, true},   {"a]b[1]", "a]b", 1, true},
      {"[1]", "", 0, false},          {"p[-1]", "", 0, false},   {"p[]", "", 0, false},
      {"p[1", "", 0, false},          {"p1]", "", 0, false},     {"p[1]x", "", 0, false},
      {"p[1a]", "", 0, false},        {"p[ 1]", "", 0, false},   {"p[99999999999999999999]", "", 0, false},
      {"p", "", 0, false},            {"", "", 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto s = nodeStep(c.in);
    // An ASSERT inside the loop ends the whole test at the first failing case, and SCOPED_TRACE
    // tells which input it was. Cases that expect no value stop here and never look at name or
    // index.
    ASSERT_EQ(s.has_value(), c.ok);
    if (!s) continue;
    EXPECT_EQ(s->name, c.name);
    EXPECT_EQ(s->index, c.index);
  }
}

// hasNodeStep needs at least one slash, and the last non-empty segment must read as a valid step.
// Trailing slashes are skipped, as in "a/b/p[1]//". A bare step with no slash is false, and so is
// a slash followed by a bad step.
TEST(hasNodeStep, needsASlashAndAStepLast) {
  struct {
    std::string_view in;
    bool want;
  } cases[] = {
      {"file.html/P[01]", true}, {"a/b/p[1]//", true},  {"file.html/", false}, {"file.html", false},
      {"file.html/[1]", false},  {"file.html/p[-1]", false}, {"p[1]", false},   {"p[1]/", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(hasNodeStep(c.in), c.want);
  }
}

// splitNodePath tries the longest prefix that isFile accepts: "a/b/c" splits at "a/b" even though
// "a" is also a file. Slashes at either end are dropped. The remaining segments become steps as
// they are, without being checked as steps ("x", "c"). If no prefix is a file, it gives no value.
TEST(splitNodePath, takesTheLongestFilePrefix) {
  std::set<std::string, std::less<>> files = {"site/index.html", "notes.md", "a", "a/b"};
  // The set uses std::less<> so that contains can look up a string_view directly, without building
  // a std::string.
  auto isFile = [&](std::string_view p) { return files.contains(p); };
  struct {
    std::string_view in;
    bool ok;
    std::string_view file;
    std::vector<std::string> steps;
  } cases[] = {
      {"site/index.html/html[1]", true, "site/index.html", {"html[1]"}},
      {"/notes.md/", true, "notes.md", {}},
      {"notes.md/ul[2]/li[0]", true, "notes.md", {"ul[2]", "li[0]"}},
      {"a/b/c", true, "a/b", {"c"}},
      {"a/x/c", true, "a", {"x", "c"}},
      {"site/p[0]", false, "", {}},
      {"x/y", false, "", {}},
      {"///", false, "", {}},
      {"", false, "", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto sp = splitNodePath(c.in, isFile);
    ASSERT_EQ(sp.has_value(), c.ok);
    if (!sp) continue;
    EXPECT_EQ(sp->file, c.file);
    EXPECT_EQ(sp->steps, c.steps);
  }
}

// The expected shape shows that indexes count among all siblings, not just those with the same
// name: the paragraph is p[1] because h1 is root 0. So "p[0]" and "p[3]" fail, because roots 0 and
// 3 have other names. Steps are matched without regard to case or leading zeros.
TEST(nodeWalk, countsIndexesAmongAllSiblings) {
  std::string src = "# A\n\nx\n\n- i\n\n## B\n";
  auto roots = mdTree(src);
  // Each entry reads name[index]@start-end, then the trimmed text, then the kids in braces. For
  // example, "# A" covers bytes 0 to 3 of src, and its text is "A".
  ASSERT_EQ(treeShape(roots), R"(h1[0]@0-3 "A"; p[1]@5-6 "x"; ul[2]@8-11 {li[0]@8-11 "i"}; h2[3]@13-17 "B")");
  struct {
    std::vector<std::string> steps;
    const docNode* node;  // null with found: the roots
    bool found;
  } cases[] = {
      {{}, nullptr, true},
      {{"h2[3]"}, &roots[3], true},
      {{"ul[2]", "li[0]"}, &roots[2].kids[0], true},
      {{"UL[02]", "li[+0]"}, &roots[2].kids[0], true},
      {{"p[3]"}, nullptr, false},
      {{"p[0]"}, nullptr, false},
      {{"p[9]"}, nullptr, false},
      {{"h1[0]", "p[0]"}, nullptr, false},
      {{"bad"}, nullptr, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.steps));
    auto w = nodeWalk(roots, c.steps);
    ASSERT_EQ(w.has_value(), c.found);
    if (!w) continue;
    EXPECT_EQ(w->node, c.node);
    // With no steps, the walk finds no node (null), and kids points at the roots themselves.
    // Otherwise kids is the address of the found node's own list.
    EXPECT_EQ(w->kids, c.node ? &c.node->kids : &roots);
  }
}

// node builds a docNode for the label and entry tests from a name, attribute pairs and text. The
// pairs are moved straight into attrs.
docNode node(std::string name, std::vector<std::pair<std::string, std::string>> attrs = {}, std::string text = "") {
  docNode n;
  n.name = std::move(name);
  n.attrs = std::move(attrs);
  n.text = std::move(text);
  return n;
}

// The cases show the rules in order. A "key" attribute wins, even when it is empty. Named at-rules
// become "@" plus the trimmed text, with counterstyle spelled "@counter-style". Rules and comments
// give their trimmed text. Other elements give their name plus "#id", or else the first class as
// ".a", skipping an empty id and leading blanks such as the two bytes \xC2\xA0. Attribute names
// must match case exactly. A plain node's text is never used.
TEST(nodeLabel, picksTheFirstRuleThatApplies) {
  struct {
    docNode n;
    std::string_view want;
  } cases[] = {
      {node("number", {{"key", "port"}}), "port"},
      {node("line", {{"key", "server main"}}, "x"), "server main"},
      {node("line", {{"key", ""}}, "x"), ""},
      {node("property", {}, " --x "), "@property --x"},
      {node("keyframes", {}, "spin\n"), "@keyframes spin"},
      {node("counterstyle", {}, "thumbs"), "@counter-style thumbs"},
      {node("rule", {{"color", "red"}}, " a > b "), "a > b"},
      {node("comment", {}, " note "), "note"},
      {node("div", {{"id", "main"}, {"class", "a b"}}), "div #main"},
      {node("div", {{"class", "a b"}}), "div .a"},
      {node("div", {{"id", ""}, {"class", "\xC2\xA0 a b"}}), "div .a"},
      {node("div", {{"class", "   "}}), "div"},
      {node("div", {{"ID", "x"}, {"Class", "y"}}), "div"},
      {node("p", {}, "text"), "p"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(nodeLabel(c.n), c.want);
  }
}

// The test expects true when "<" is followed by a letter or "?", or by a full "<!doctype" in any
// case. A cut-off "<!docty", a comment, a space, a digit, a lone "<", text before the "<", and an
// empty input are all false.
TEST(htmlShaped, looksAtTheFirstBytesOnly) {
  struct {
    std::string_view in;
    bool want;
  } cases[] = {
      {"<p>", true},        {"<A", true},         {"<?xml", true},  {"<!DOCTYPE html>", true},
      {"<!doctype", true},  {"<!docty", false},   {"<!-- x -->", false}, {"< p", false},
      {"<1", false},        {"<", false},         {"x<p>", false},  {"", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(htmlShaped(c.in), c.want);
  }
}

// The extension is compared without regard to case and wins over the content: .txt goes to
// markdown, .svg to html, and .json to json even when the text is not JSON. Without a known
// extension, the content is looked at after a byte-order mark and leading whitespace. An
// HTML-shaped start picks html, "[" or "{" picks json, key-value lines pick lines, and other text
// picks markdown. Binary data gives no reader.
TEST(nodeRoots, choosesTheReaderByExtensionThenContent) {
  enum reader { none, markdown, css, html, json, lines };
  struct {
    std::string_view name, data;
    reader want;
  } cases[] = {
      {"notes.MD", "# T", markdown},
      {"a/b.markdown", "x", markdown},
      {"x.txt", "port 80", markdown},
      {"s.css", "a{b:c}", css},
      {"p.HTM", "<p>x", html},
      {"i.svg", "<svg/>", html},
      {"d.docx", "PK\x03\x04", none},
      {"d.json", "{\"a\":1", json},
      {"d.json", "# not json", json},
      // No extension (a dot in a folder name does not count): the content decides.
      {"README", "# Title", markdown},
      {"page", "\xEF\xBB\xBF<!DOCTYPE html><p>x", html},
      {"page", "  \r\n<?xml version=\"1.0\"?><svg/>", html},
      {"x.unknown", "<b>x", html},
      {"data", " [1, 2]", json},
      {"data", "\xEF\xBB\xBF{\"a\":1}", json},
      {"a.b/conf", "port 80\nhost a", lines},
      {"prose", "Hello there, how are you today", markdown},
      {"comment", "<!-- c -->", markdown},
      {"bin", "\x00\x01\x02\x03"sv, none},
      {"x.png", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"sv, none},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.data));
    auto o = nodeRoots(c.name, std::string(c.data));
    // ok is false exactly for the cases where no reader applies.
    ASSERT_EQ(o.ok, c.want != none);
    nodeList want;
    switch (c.want) {
      case none: break;
      case markdown: want = mdTree(c.data); break;
      case css: want = cssTree(c.data, 0); break;
      case html: want = htmlTree(c.data); break;
      case json: want = jsonTree(c.data); break;
      case lines: want = *lineTree(c.data); break;
    }
    // The tree is compared with the one the expected reader builds from the same bytes. Where two
    // readers would agree, the extra checks after the loop tell them apart.
    EXPECT_EQ(treeShape(o.roots), treeShape(want));
    if (o.ok) {
      // The source is the data exactly as given, byte-order mark included, so that spans index
      // into it.
      EXPECT_EQ(o.source, c.data);
    }
    // This runs for every case, failed ones included, checking that each span lies within the
    // source.
    expectSpans(o.roots, o.source.size());
  }
  // The cases above that could be told apart only by their nodes.
  EXPECT_EQ(treeShape(nodeRoots("README", "# Title").roots), R"(h1[0]@0-7 "Title")");
  // The three-byte byte-order mark stays in the offsets, so the object covers bytes 3 to 10. The
  // member covers 4 to 9, from the opening quote of "a" through the 1, so its key is part of its
  // span.
  EXPECT_EQ(treeShape(nodeRoots("data", "\xEF\xBB\xBF{\"a\":1}").roots), R"(object[0]@3-10 {number[0]@4-9 "1" key=a})");
  // With a .txt name, "port 80" is read as a markdown paragraph, not as a key-value line.
  EXPECT_EQ(treeShape(nodeRoots("x.txt", "port 80").roots), R"(p[0]@0-7 "port 80")");
}

// nodeAt reads a file only when the path is a node path: a known file followed by a valid last
// step. It then reads exactly once. A read that fails, or bytes no reader accepts, still reports
// the node path, file and steps, but with no roots.
TEST(nodeAt, readsOnlyFilesThatANodePathPointsInto) {
  std::map<std::string, std::string, std::less<>> files = {
      {"notes.md", "# A\n\nx\n"}, {"site/index.html", "<p>hi"}, {"bin.dat", "\x00\x01\x02"s}, {"gone.md", ""}};
  int reads = 0;
  auto isFile = [&](std::string_view p) { return files.contains(p); };
  // The read lambda counts each call, so the test can check how many reads happened. gone.md fails
  // the way an unreadable file would.
  auto read = [&](std::string_view p) -> result<std::string> {
    reads++;
    if (p == "gone.md") return fail("cannot read");
    return files.find(p)->second;
  };
  struct {
    std::string_view path;
    bool isNodePath;
    std::string_view file;
    std::vector<std::string> steps;
    bool roots;
  } cases[] = {
      {"notes.md/p[1]", true, "notes.md", {"p[1]"}, true},
      {"/site/index.html/html[0]/", true, "site/index.html", {"html[0]"}, true},
      {"gone.md/p[0]", true, "gone.md", {"p[0]"}, false},
      {"bin.dat/p[0]", true, "bin.dat", {"p[0]"}, false},
      {"notes.md/", false, "", {}, false},
      {"notes.md", false, "", {}, false},
      {"notes.md/[1]", false, "", {}, false},
      {"other.md/p[0]", false, "", {}, false},
      {"p[0]", false, "", {}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    reads = 0;
    auto t = nodeAt(isFile, read, c.path);
    EXPECT_EQ(t.isNodePath, c.isNodePath);
    EXPECT_EQ(reads, c.isNodePath ? 1 : 0);
    EXPECT_EQ(t.file, c.file);
    EXPECT_EQ(t.steps, c.steps);
    EXPECT_EQ(!t.roots.empty(), c.roots);
    if (c.roots) {
      EXPECT_EQ(t.source, files.find(c.file)->second);
    }
  }
}

TEST(nodeEntries, listsALevelWithItsWholeSubtree) {
  std::string src = R"({"a": 1})";
  auto roots = jsonTree(src);
  // Empty steps list the top level, with every row carrying its whole subtree under "kids".
  auto rows = nodeEntries(src, roots, {});
  ASSERT_TRUE(rows.has_value());
  // The root starts at 0 (no "at") and has no text; the member carries its name as attrs and label.
  EXPECT_EQ(nodeListing(*rows),
            R"({"rows":[{"name":"object[0]","dir":true,"size":8,"id":"f9d86028c6e0d64e","label":"object",)"
            R"("kids":[{"name":"number[0]","dir":false,"size":6,"id":"f52ab9633bfd8799","at":1,"text":"1",)"
            R"("label":"a","attrs":[["key","a"]]}]}]})"
            "\n");
  // Steps that lead to the object list only its members.
  std::vector<std::string> inner = {"object[0]"};
  rows = nodeEntries(src, roots, inner);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, "number[0]");
}

// A heading that is found but has no kids answers an empty listing. A step that matches nothing
// answers no value at all, which tells the two apart.
TEST(nodeEntries, answersHeadingsAsEmptyLevelsAndMissesAsNothing) {
  std::string src = "# Title\n\nx\n\n- i\n\n## B\n\nx";
  auto roots = mdTree(src);
  std::vector<std::string> h2 = {"h2[3]"}, p3 = {"p[3]"};
  auto rows = nodeEntries(src, roots, h2);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(nodeListing(*rows), "{\"rows\":[]}\n");
  EXPECT_FALSE(nodeEntries(src, roots, p3).has_value());

  rows = nodeEntries(src, roots, {});
  ASSERT_TRUE(rows.has_value());
  // The five roots are h1, p, ul, h2 and the final p.
  ASSERT_EQ(rows->size(), 5u);
  auto& top = (*rows)[0];
  EXPECT_EQ(top.name, "h1[0]");
  EXPECT_EQ(top.id, "79aeaf7ba450cdab");
  EXPECT_EQ(top.at, 0u);
  EXPECT_EQ(top.text, "Title");
  EXPECT_EQ(top.label, "h1");
  EXPECT_TRUE((*rows)[2].dir);
  EXPECT_EQ((*rows)[2].kids.at(0).name, "li[0]");
  // The same bytes give the same identity wherever they are; the text is trimmed but the span is not.
  EXPECT_EQ((*rows)[1].id, "2d711642b726b044");
  // Both paragraphs are the single byte "x", so their ids match even though they sit at different
  // offsets.
  EXPECT_EQ((*rows)[4].id, (*rows)[1].id);
  // Two trailing spaces stretch the last paragraph's span to 3 bytes, while its text stays trimmed
  // to "x". Its id changes, so the id follows the span's bytes, not the text.
  src += "  ";
  roots = mdTree(src);
  rows = nodeEntries(src, roots, {});
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ((*rows)[4].size, 3u);
  EXPECT_EQ((*rows)[4].text, "x");
  EXPECT_NE((*rows)[4].id, (*rows)[1].id);
}

TEST(nodeEntry, marksCssNodesAndCutsSpansToTheSource) {
  docNode rule = node("rule", {{"color", "red"}}, " a > b ");
  rule.start = 2;
  rule.end = 99;
  auto row = nodeEntry("abc", rule, 4);
  EXPECT_EQ(toJSON(row), R"({"name":"rule[4]","dir":false,"size":1,"id":"2e7d2c03a9507ae2","at":2,"text":"a \u003e b",)"
                         R"("label":"a \u003e b","rule":true,"attrs":[["color","red"]]})"
                         "\n");
}

// A chain 100,000 nodes deep is walked, listed and then freed at the end of the test. Each of
// these must get through without one stack frame per level.
TEST(nodeEntries, listWalkAndFreeTreesDeeperThanTheStack) {
  const size_t depth = 100000;
  std::string src(depth, 'x');
  docNode chain;
  // The chain is built from the bottom up, and each node is moved into its parent. The innermost
  // node, at i = depth - 1, gets no kids.
  for (size_t i = depth; i-- > 0;) {
    docNode up;
    up.name = "a";
    up.start = i;
    up.end = i + 1;
    if (i + 1 < depth) up.kids.push_back(std::move(chain));
    chain = std::move(up);
  }
  nodeList roots;
  roots.push_back(std::move(chain));
  // Each "a[0]" step goes one level down, so the walk ends at the innermost node, whose start is
  // depth - 1.
  std::vector<std::string> steps(depth, "a[0]");
  auto w = nodeWalk(roots, steps);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->node->start, depth - 1);
  auto rows = nodeEntries(src, roots, {});
  ASSERT_TRUE(rows.has_value());
  std::string listing = nodeListing(*rows);
  size_t kids = 0;
  // Each of the depth - 1 nodes that have a child opens one "kids" array in the listing.
  for (size_t at = listing.find("\"kids\":["); at != std::string::npos; at = listing.find("\"kids\":[", at + 1)) kids++;
  EXPECT_EQ(kids, depth - 1);
  // The innermost row has the same id as the lone "x" paragraph above, since its span is also the
  // one byte "x". After it come depth - 1 closings of kids arrays and rows, plus one closing of
  // the "rows" array and the outer object.
  std::string tail = R"({"name":"a[0]","dir":false,"size":1,"id":"2d711642b726b044","at":99999,"label":"a"})";
  for (size_t i = 0; i < depth; i++) tail += "]}";
  EXPECT_TRUE(listing.ends_with(tail + "\n"));
}

}  // namespace
}  // namespace vasp
