// The CSS outline parser: node kinds, texts, declarations and spans, and that any input gives a sound
// tree however deep its blocks go.
#include "outline/css.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/outline/tree_check.h"

namespace vasp {
namespace {

using namespace std::literals;
using decls = std::vector<std::pair<std::string, std::string>>;

// Every node is one of the CSS kinds, inside its parent, after its elder sibling.
void expectSound(const nodeList& roots, size_t lo, size_t hi) {
  // Only names that isCssKind accepts pass; expectNested checks the spans against [lo, hi].
  expectNested(roots, lo, hi, [](std::string_view name) { return isCssKind(name); });
}

TEST(cssTree, namesEachBlockByItsPrelude) {
  // Each shape reads name[sibling index]@start-end'text'{declarations}(kids), with exclusive ends;
  // a block with no prelude is dropped, an unclosed block ends at the input's end, and a brace
  // inside a comment still counts.
  struct {
    std::string_view in, want;
  } cases[] = {
      {"a { color: red; b { margin: 0 } }", "rule[0]@0-33'a'{color=red}(rule[0]@16-31'b'{margin=0})"},
      {"@media (max-width: 600px) { .x { top: 0 } }",
       "group[0]@0-43'@media (max-width: 600px)'(rule[0]@28-41'.x'{top=0})"},
      {"@-webkit-keyframes spin { from {a:b} to {a:c} }",
       "keyframes[0]@0-47'spin'(rule[0]@26-36'from'{a=b} rule[1]@37-45'to'{a=c})"},
      {"@KEYFRAMES Fade { 0% {o:0} }", "keyframes[0]@0-28'Fade'(rule[0]@18-26'0%'{o=0})"},
      {"keyframes-list { color: red }", "rule[0]@0-29'keyframes-list'{color=red}"},
      {"@property --size { syntax: '<length>'; inherits: false }",
       "property[0]@0-56'--size'{syntax='<length>',inherits=false}"},
      {"@font-face { font-family: X; src: url(data:a;b) }",
       "fontface[0]@0-49'@font-face'{font-family=X,src=url(data:a}"},
      {"@counter-style thumbs { system: cyclic }", "counterstyle[0]@0-40'thumbs'{system=cyclic}"},
      {"@supports (display:grid) { @media print { a { b: c } } }",
       "group[0]@0-56'@supports (display:grid)'(group[0]@27-54'@media print'(rule[0]@42-52'a'{b=c}))"},
      {"@import url(a.css);@charset \"utf-8\"; color: red;",
       "statement[0]@0-19'@import url(a.css)' statement[1]@19-36'@charset \"utf-8\"' statement[2]@37-48'color: red'"},
      {"@layer base; @layer x { a {b:c} }", "statement[0]@0-12'@layer base' group[1]@13-33'@layer x'(rule[0]@24-31'a'{b=c})"},
      {"  /*  hi  */ ;;", "comment[0]@2-12'hi'"},
      // nested rules: declarations before the first nested block stay on the rule
      {"a { b { c: d } e: f; }", "rule[0]@0-22'a'(rule[0]@4-14'b'{c=d} statement[1]@15-20'e: f')"},
      {"a { x: 1; y: 2; b { } z: 3 }", "rule[0]@0-28'a'{x=1,y=2}(rule[0]@16-21'b')"},
      // damage
      {"{ color: red }", ""},
      {"/* open", ""},
      {"a{}/* open", "rule[0]@0-3'a'"},
      {"a { b: c", "rule[0]@0-8'a'{b=c}"},
      {"a { b { c: d }", "rule[0]@0-14'a'(rule[0]@4-14'b'{c=d})"},
      {"a{} trailing", "rule[0]@0-3'a'"},
      // braces count inside comments, and a comment ends with its block
      {"@media x { /* } */ a{b:c} }", "group[0]@0-15'@media x' rule[1]@16-25'*/ a'{b=c}"},
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto roots = cssTree(c.in, 0);
    EXPECT_EQ(compactShape(roots), c.want);
    expectSound(roots, 0, c.in.size());
  }
}

TEST(cssTree, addsTheBaseToEveryOffset) {
  // Every start and end is shifted by the base, 100.
  auto roots = cssTree("/*c*/ @media x { a{b:c} }", 100);
  EXPECT_EQ(compactShape(roots), "comment[0]@100-105'c' group[1]@106-125'@media x'(rule[0]@117-123'a'{b=c})");
}

TEST(cssDecls, splitsOnEverySemicolonAndFirstColon) {
  // Every ";" splits, even inside url(), and the first ":" splits name from value; entries with an
  // empty name or value are dropped, and a body with braces gives none.
  struct {
    std::string_view in;
    decls want;
  } cases[] = {
      {"color: red; background: url(data:x;y)", {{"color", "red"}, {"background", "url(data:x"}}},
      {" a : b ; ; :c; d: ; e ; Font-Size:G ", {{"a", "b"}, {"Font-Size", "G"}}},
      {"a: b: c", {{"a", "b: c"}}},
      {"x{y: z; }a: b", {}},
      {"", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cssDecls(c.in), c.want);
  }
}

TEST(cssKeyframes, knowsVendorPrefixedKeyframes) {
  struct {
    // A vendor prefix is "-name-" after "@"; an empty prefix, as in "@-keyframes", is not one.
    std::string_view in;
    bool want;
  } cases[] = {
      {"@keyframes spin", true}, {"@-webkit-keyframes x", true}, {"@-moz-keyframes", true},
      {"@media", false},         {"@-keyframes", false},         {"keyframes", false},
      {"@-webkit-media", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cssKeyframes(c.in), c.want);
  }
}

// A sheet long enough, with blocks enough, that its structure is scanned piece by piece ahead of the
// parser: thousands of rules, a group whose rules span many 64-byte stretches, a statement after it and a
// last rule that never closes. Every span follows from how the sheet was put together.
TEST(cssTree, readsLongSheetsPieceByPiece) {
  const std::string rule = "p.item > a:hover { color: #333; margin: 0 auto }\n";
  const std::string head = "@media (min-width: 768px) {\n";
  // L counts the newline, so rule i spans i*L to i*L + L - 1, ending just past its "}".
  const size_t rules = 3000, inGroup = 50, L = rule.size();
  std::string sheet;
  for (size_t i = 0; i < rules; i++) sheet += rule;
  const size_t groupAt = sheet.size();
  sheet += head;
  for (size_t i = 0; i < inGroup; i++) sheet.append("  ").append(rule);
  sheet += "}\n";
  const size_t statementAt = sheet.size();
  sheet += "@import url(x.css);\n";
  const size_t lastAt = sheet.size();
  // Cutting 5 characters drops "to }\n", leaving the last rule unclosed.
  sheet += rule.substr(0, L - 5);  // "... margin: 0 au"

  auto roots = cssTree(sheet, 0);
  expectSound(roots, 0, sheet.size());
  // The top-level nodes are the 3000 rules, the group, the statement and the unclosed last rule.
  ASSERT_EQ(roots.size(), rules + 3);
  const decls attrs = {{"color", "#333"}, {"margin", "0 auto"}};
  for (size_t i = 0; i < rules; i++) {
    SCOPED_TRACE(i);
    const docNode& n = roots[i];
    ASSERT_EQ(n.name, "rule");
    ASSERT_EQ(n.text, "p.item > a:hover");
    ASSERT_EQ(n.attrs, attrs);
    ASSERT_EQ(n.start, i * L);
    ASSERT_EQ(n.end, i * L + L - 1);
  }
  const docNode& group = roots[rules];
  EXPECT_EQ(group.name, "group");
  EXPECT_EQ(group.text, "@media (min-width: 768px)");
  EXPECT_EQ(group.start, groupAt);
  // The group ends just past its "}", before the newline at statementAt - 1.
  EXPECT_EQ(group.end, statementAt - 1);
  ASSERT_EQ(group.kids.size(), inGroup);
  for (size_t i = 0; i < inGroup; i++) {
    SCOPED_TRACE(i);
    const docNode& n = group.kids[i];
    ASSERT_EQ(n.attrs, attrs);
    // Each rule in the group is indented by two spaces, so rows are L + 2 long and start 2 in.
    ASSERT_EQ(n.start, groupAt + head.size() + i * (L + 2) + 2);
    ASSERT_EQ(n.end, n.start + L - 1);
  }
  EXPECT_EQ(roots[rules + 1].name, "statement");
  EXPECT_EQ(roots[rules + 1].text, "@import url(x.css)");
  EXPECT_EQ(roots[rules + 1].start, statementAt);
  const docNode& last = roots[rules + 2];
  EXPECT_EQ(last.start, lastAt);
  // The unclosed rule runs to the end of the sheet, and its last value is cut to "0 au".
  EXPECT_EQ(last.end, sheet.size());
  EXPECT_EQ(last.attrs, (decls{{"color", "#333"}, {"margin", "0 au"}}));
}

TEST(cssTree, deepNestingNeedsNoRecursion) {
  const size_t depth = 100000;
  std::string open;
  // Level k starts at 2k; in the open sheet every rule runs to the end, and in the closed one rule
  // k ends k before the end, just past its "}".
  for (size_t i = 0; i < depth; i++) open += "a{";
  std::string closed = open + std::string(depth, '}');
  for (const std::string* sheet : {&open, &closed}) {
    auto roots = cssTree(*sheet, 0);
    expectSound(roots, 0, sheet->size());
    size_t levels = 0;
    for (const nodeList* level = &roots; !level->empty(); level = &(*level)[0].kids) {
      ASSERT_EQ(level->size(), 1u);
      const docNode& rule = (*level)[0];
      ASSERT_EQ(rule.name, "rule");
      ASSERT_EQ(rule.start, 2 * levels);
      ASSERT_EQ(rule.end, sheet == &open ? sheet->size() : sheet->size() - levels);
      levels++;
    }
    EXPECT_EQ(levels, depth);
  }
}

TEST(cssTree, anyBytesGiveASoundTree) {
  // The first input is built with an explicit length so its NUL bytes stay in it.
  std::string nasty[] = {
      std::string("a{\0b:c}\0", 8), "\xff{\xfe:\x80}", "/*", "/*/", "a{/*}", "}}}{{{", "@media{", "a;{", "@-{",
  };
  for (const std::string& in : nasty) {
    SCOPED_TRACE(in);
    // A base of 5 checks that damaged input is shifted like any other.
    expectSound(cssTree(in, 5), 5, 5 + in.size());
  }
  // Random sheets over the bytes that steer the parser, from a fixed seed so a failure repeats.
  std::mt19937 rng(11);
  // Braces, semicolons and colons appear twice to weight them; the sv literal keeps the NUL byte.
  const std::string_view alphabet = "{{}};;::/**@ \na-kfx\0\xff"sv;
  for (int round = 0; round < 3000; round++) {
    std::string in(rng() % 60, ' ');
    for (char& c : in) c = alphabet[rng() % alphabet.size()];
    SCOPED_TRACE(in);
    expectSound(cssTree(in, 0), 0, in.size());
    // Stops at the first fatal failure so one broken input is not reported for every round.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vasp
