// The HTML outline parser: how elements are cut and numbered, tags and character references read, and
// that any input gives a sound tree.
#include "outline/html.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "tests/outline/tree_check.h"

namespace vasp {
namespace {

using namespace std::literals;

// The byte range lo to hi is passed straight to expectNested, so the htmlTree tests here that
// check soundness share one definition of a sound tree.
void expectSound(const nodeList& roots, size_t lo, size_t hi) { expectNested(roots, lo, hi); }

// In the expected shapes an element closed by implication ends where the closing tag begins: in
// the first case the first li spans bytes 4 to 9, up to the second <li>. Sibling indexes restart
// in each parent, as the td[0] inside tr[1] shows.
TEST(htmlTree, cutsAndNumbersElementsAsTheRulesSay) {
  struct {
    // The cases are string_views over literals, so the expected shapes cost no copies and an input
    // can hold any bytes its literal spells.
    std::string_view in, want;
  } cases[] = {
      // implied closes
      {"<ul><li>a<li>b</ul>", "ul[0]@0-19(li[0]@4-9'a' li[1]@9-14'b')"},
      {"<table><tr><td>1<td>2<tr><td>3</table>",
       "table[0]@0-38(tr[0]@7-21(td[0]@11-16'1' td[1]@16-21'2') tr[1]@21-30(td[0]@25-30'3'))"},
      {"<dl><dt>a<dd>b<dt>c</dl>", "dl[0]@0-24(dt[0]@4-9'a' dd[1]@9-14'b' dt[2]@14-19'c')"},
      {"<p>1<p>2", "p[0]@0-4'1' p[1]@4-8'2'"},
      {"<li>a<li>b", "li[0]@0-5'a' li[1]@5-10'b'"},
      {"<select><option>a<optgroup><option>b</select>",
       "select[0]@0-45(option[0]@8-17'a' optgroup[1]@17-27 option[2]@27-36'b')"},
      {"<table><thead><tr><th>h<tbody><tr><td>d</table>",
       "table[0]@0-47(thead[0]@7-23(tr[0]@14-23(th[0]@18-23'h')) tbody[1]@23-39(tr[0]@30-39(td[0]@34-39'd')))"},
      {"<p><div>x</div></p>", "p[0]@0-19(div[0]@3-15'x')"},  // only the listed tags close anything
      // end tags
      {"<div><p>x</div>y", "div[0]@0-15(p[0]@5-9'x')"},
      {"<DIV>x</Div >", "div[0]@0-13'x'"},
      {"<div></span>x</div>", "div[0]@0-19'x'"},
      {"<div></ div>x</>y</div>", "div[0]@0-23'xy'"},
      {"<p>x</p", "p[0]@0-7'x'"},
      // text
      {"<p>a<b>bold</b>c</p>", "p[0]@0-20'ac'(b[0]@4-15'bold')"},
      {"<p>a < b <= c &amp; d</p>", "p[0]@0-25'a < b <= c &amp; d'"},
      {"<p>x<", "p[0]@0-5'x'"},
      {"top<p>in</p>tail", "p[0]@3-12'in'"},
      // void and self-closing tags
      {"<br><img src=x.png/>", "br[0]@0-4 img[1]@4-20{src=x.png/}"},
      {"<div><p/>x<p />y<a / href=z>w</div>", "div[0]@0-35'xyw'(p[0]@5-9 p[1]@10-15 a[2]@16-28{href=z})"},
      {"<div hidden/>x</div>", "div[0]@0-20'x'{hidden/=}"},  // the '/' belongs to the attribute's name
      // raw text
      {"<script>if (a<b) x=\"</div>\"</script>", "script[0]@0-36'if (a<b) x=\"</div>\"'"},
      {"<SCRIPT>a</script><p>", "script[0]@0-18'a' p[1]@18-21"},
      {"<title>A &amp; B</title>", "title[0]@0-24'A &amp; B'"},
      {"<textarea><p>abc", "textarea[0]@0-16'<p>abc'"},
      {"<style>a{}</style", "style[0]@0-17(rule[0]@7-10'a')"},
      {"<style> </style>", "style[0]@0-16' '"},
      {"<script/><p>x</p>", "script[0]@0-9 p[1]@9-17'x'"},
      {"<div><script>x</script</div>", "div[0]@0-28(script[0]@5-28'x')"},
      // comments, doctype, processing instructions
      {"<!-- <p>x</p> -->", ""},
      {"<!DOCTYPE html><?xml version=\"1.0\"?><p>", "p[0]@36-39"},
      {"<p>a<!-- b --></p>", "p[0]@0-18'a'"},
      {"<p>a<!-- b", "p[0]@0-10'a'"},
      {"<p>a<!-->b-->c", "p[0]@0-14'ac'"},
      {"<!doctype", ""},
      // damaged tags
      {"<p class=\"a", "p[0]@0-11{class=a}"},
      {"<", ""},
      {"", ""},
  };
  // Every case runs htmlTree fresh, so no state carries from one input to the next.
  for (auto& c : cases) {
    // The input is attached to any failure, since a table of cases otherwise reports only the
    // shared line.
    SCOPED_TRACE(c.in);
    auto roots = htmlTree(c.in);
    EXPECT_EQ(compactShape(roots), c.want);
    // Soundness is checked against the input's own length, so the empty input and the lone "<"
    // must give spans inside zero and one byte.
    expectSound(roots, 0, c.in.size());
  }
}

// "<!DOCTYPE html>" is 15 bytes and the 5 spaces bring <style> to 20, which the assert pins down.
// The rule's start of 27 is therefore 20 plus the 7 bytes of "<style>": CSS offsets count from the
// start of the page, not from the style element.
TEST(htmlTree, styleElementsHoldCssNodesThatPointIntoTheHtmlFile) {
  std::string page = "<!DOCTYPE html>     <style>a{color:red}</style>";
  ASSERT_EQ(page.find("<style>"), 20u);
  auto roots = htmlTree(page);
  ASSERT_EQ(roots.size(), 1u);
  const docNode& style = roots[0];
  EXPECT_EQ(style.name, "style");
  // The CSS is held in the rule child rather than as the style element's text.
  EXPECT_EQ(style.text, "");
  ASSERT_EQ(style.kids.size(), 1u);
  const docNode& rule = style.kids[0];
  EXPECT_EQ(rule.name, "rule");
  EXPECT_EQ(rule.start, 27u);
  EXPECT_EQ(page.substr(rule.start, rule.end - rule.start), "a{color:red}");
  // Declarations in a rule become its attribute pairs, name then value.
  EXPECT_EQ(rule.attrs, (std::vector<std::pair<std::string, std::string>>{{"color", "red"}}));
}

// The end field is the offset just past the tag, or the input's length when the tag never closes,
// as in "<a x" with end 4. Tag names are lowercased ("SVG:Rect" gives "svg:rect") while attribute
// names keep their case. A '/' only marks self-closing when it stands apart from an attribute: "<a
// b/>" yields an attribute named "b/".
TEST(htmlOpenTag, readsNamesAttributesAndTheSelfClosingMark) {
  using attrs = std::vector<std::pair<std::string, std::string>>;
  // The attrs alias keeps the order in which attributes appear, so a mismatch in order fails the
  // case.
  struct {
    std::string_view in;
    std::string name;
    attrs want;
    size_t end;
    bool selfClosing;
  } cases[] = {
      {"<a href=\"x\" title='y z' data-k=v disabled>", "a",
       {{"href", "x"}, {"title", "y z"}, {"data-k", "v"}, {"disabled", ""}}, 42, false},
      {"<SVG:Rect WIDTH=1>", "svg:rect", {{"WIDTH", "1"}}, 18, false},
      {"<a x = \"1\"y='2'>tail", "a", {{"x", "1"}, {"y", "2"}}, 16, false},
      {"<a =x b>", "a", {{"b", ""}}, 8, false},
      {"<a \"q\"=1>", "a", {{"\"q\"", "1"}}, 9, false},
      {"<a x=>", "a", {{"x", ""}}, 6, false},
      {"<br/>", "br", {}, 5, true},
      {"<a / href=x>", "a", {{"href", "x"}}, 12, true},
      {"<a/b>", "a", {{"b", ""}}, 5, true},
      {"<a b/>", "a", {{"b/", ""}}, 6, false},
      {"<img src=x.png/>", "img", {{"src", "x.png/"}}, 16, false},
      {"<a x=\"open>", "a", {{"x", "open>"}}, 11, false},
      {"<a x", "a", {{"x", ""}}, 4, false},
      {"<a title='&lt;&#65;&#x42;&amp;'>", "a", {{"title", "<AB&"}}, 32, false},
      {"<a href=\"?a=1&copy=2&amp;c&notin;\">", "a", {{"href", "?a=1&copy=2&c\u2209"}}, 35, false},
      {"< a>", "", {}, 0, false},
      {"<>", "", {}, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Each case parses from offset 0 of its own string; the empty name and end 0 of "< a>" and
    // "<>" mean no tag was read.
    htmlTag tag = htmlOpenTag(c.in, 0);
    EXPECT_EQ(tag.name, c.name);
    EXPECT_EQ(tag.attrs, c.want);
    EXPECT_EQ(tag.end, c.end);
    EXPECT_EQ(tag.selfClosing, c.selfClosing);
  }
  // The start offset points at the '<'. The returned end is absolute: "xx<p id=a>" is 10 bytes, so
  // end is 10, not 8.
  htmlTag inner = htmlOpenTag("xx<p id=a>", 2);
  EXPECT_EQ(inner.name, "p");
  EXPECT_EQ(inner.end, 10u);
}

// The second argument selects attribute mode. There, an old name without ';' is left alone when a
// letter, digit or '=' follows: "&ampx" gives "&x" in text but stays "&ampx" in an attribute. In
// text the longest old name that fits wins, so "&notit;" becomes "¬it;". Names are case-sensitive,
// so "&Amp;" stays as written while "&AMP;" decodes.
TEST(htmlUnescape, decodesNamedReferencesFromTheWholeStandardSet) {
  struct {
    std::string_view in, text, attribute;
  } cases[] = {
      {"&amp;&AMP;&lt;&gt;&quot;&apos;", "&&<>\"'", "&&<>\"'"},
      {"&Aacute;&zwnj;&fjlig;&bne;", "\u00c1\u200cfj=\u20e5", "\u00c1\u200cfj=\u20e5"},
      {"&NotEqualTilde;&ThickSpace;", "\u2242\u0338\u205f\u200a", "\u2242\u0338\u205f\u200a"},
      {"&CounterClockwiseContourIntegral;", "\u2233", "\u2233"},
      // old names also stand without ';', the longest that fits; in attributes only at a word's end
      {"&amp &ampx &copy=", "& &x \u00a9=", "& &ampx &copy="},
      {"&notin; &notit;", "\u2209 \u00acit;", "\u2209 &notit;"},
      {"&not", "\u00ac", "\u00ac"},
      // not references at all
      {"&unknown; &; & a&b &Amp; &lt", "&unknown; &; & a&b &Amp; <", "&unknown; &; & a&b &Amp; <"},
      {"&aacute", "\u00e1", "\u00e1"},
      {"&zwnj", "&zwnj", "&zwnj"},  // new names need their ';'
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Text mode is checked first, then attribute mode on the same input.
    EXPECT_EQ(htmlUnescape(c.in, false), c.text);
    EXPECT_EQ(htmlUnescape(c.in, true), c.attribute);
  }
}

// Code points of 0, above 0x10FFFF, surrogates and overflowing digit runs all become U+FFFD.
// Values 0x80 to 0x9F map through Windows-1252, except those it leaves unassigned. A missing ';'
// still decodes, and the digits stop at the first byte that is not one, so "&#x41x" gives "Ax".
TEST(htmlUnescape, decodesNumericReferencesLikeBrowsers) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"&#65;&#x41;&#X61;&#0066", "AAaB"},
      {"&#128512;&#x1F600;", "\U0001F600\U0001F600"},
      {"&#xE9;&#233;&#x20AC;", "\u00e9\u00e9\u20ac"},
      {"&#0;&#x110000;&#xD800;&#xDFFF;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#99999999999999999999999;&#xFFFFFFFFFFFF;", "\uFFFD\uFFFD"},
      {"&#x80;&#x9F;&#150;&#x8A;", "\u20ac\u0178\u2013\u0160"},  // read as Windows-1252
      {"&#x81;&#x8D;", "\u0081\u008d"},                            // Windows-1252 has no character there
      {"&#; &#x; &#xg; &#-1;", "&#; &#x; &#xg; &#-1;"},
      {"&#x41x&#65a", "AxAa"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(htmlUnescape(c.in, false), c.want);
    // Numeric references decode the same in both modes, unlike the old named ones.
    EXPECT_EQ(htmlUnescape(c.in, true), c.want);
  }
}

TEST(pageSays, readsTheFirstTitleAndTheSummaryTags) {
  // Only the first title counts, trimmed and decoded. Meta keys are lowercased. An empty content
  // is passed over, so "i.png" wins and "second.png" is ignored. An empty property falls back to
  // name, and a property wins over name. "keywords" is absent from the expected map, and "T
  // &amp;amp; x" must come out as "T & x".
  pageSummary page = pageSays(
      "<html><head><title> A &amp; B </title>"
      "<meta property=\"og:title\" content=\"T &amp;amp; x\">"
      "<meta name=\"Description\" content=\"d\">"
      "<meta property=\"og:image\" content=\"\"><meta property=\"OG:Image\" content=\"i.png\">"
      "<meta property=\"og:image\" content=\"second.png\">"
      "<meta name=\"keywords\" content=\"k\">"
      "<meta property=\"\" name=\"twitter:card\" content=\"c\">"
      "<meta property=\"og:type\" name=\"twitter:site\" content=\"website\">"
      "</head><body><title>later</title></body></html>");
  EXPECT_EQ(page.title, "A & B");
  std::map<std::string, std::string> want = {{"og:title", "T & x"}, {"description", "d"}, {"og:image", "i.png"},
                                             {"twitter:card", "c"}, {"og:type", "website"}};
  EXPECT_EQ(page.meta, want);

  // Without head or title, both fields stay empty rather than failing.
  pageSummary bare = pageSays("<p>no head at all");
  EXPECT_EQ(bare.title, "");
  EXPECT_TRUE(bare.meta.empty());
}

// There are 100,000 levels. Each "<div>" is 5 bytes, so level n starts at 5n; closed, level n ends
// 6n bytes before the end, because each "</div>" is 6 bytes.
TEST(htmlTree, deepNestingNeedsNoRecursion) {
  const size_t depth = 100000;
  std::string open, closed;
  for (size_t i = 0; i < depth; i++) open += "<div>";
  closed = open;
  for (size_t i = 0; i < depth; i++) closed += "</div>";
  for (const std::string* doc : {&open, &closed}) {
    auto roots = htmlTree(*doc);
    expectSound(roots, 0, doc->size());
    size_t levels = 0;
    // The walk descends through the first kid. Asserting one kid per level stops at the first bad
    // level instead of stepping into a wrong branch.
    for (const nodeList* level = &roots; !level->empty(); level = &(*level)[0].kids) {
      ASSERT_EQ(level->size(), 1u);
      const docNode& div = (*level)[0];
      ASSERT_EQ(div.start, 5 * levels);
      // Unclosed, every element runs to the end; closed, each ends after its own end tag.
      ASSERT_EQ(div.end, doc == &open ? doc->size() : doc->size() - 6 * levels);
      levels++;
    }
    EXPECT_EQ(levels, depth);
  }
  // End tags that match nothing under a deep stack are dismissed without walking it: walked, these
  // 100,000 tags would take tens of seconds.
  std::string stray = open;
  for (size_t i = 0; i < depth; i++) stray += "</span>";
  // A wall-clock bound of 5 seconds tells a stray end tag that is dismissed at once from one that
  // walks the 100,000-deep stack.
  auto began = std::chrono::steady_clock::now();
  auto strayRoots = htmlTree(stray);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  expectSound(strayRoots, 0, stray.size());
  // The stray end tags close nothing, so the outer div still runs to the end of the input.
  EXPECT_EQ(strayRoots[0].end, stray.size());

  std::string style = "<style>";
  // Repeated "a{" opens blocks that never close, yet the style element gets one rule child,
  // starting at 7, right after "<style>".
  for (size_t i = 0; i < depth; i++) style += "a{";
  auto roots = htmlTree(style);
  expectSound(roots, 0, style.size());
  ASSERT_EQ(roots.size(), 1u);
  ASSERT_EQ(roots[0].kids.size(), 1u);
  EXPECT_EQ(roots[0].kids[0].start, 7u);
}

TEST(htmlTree, anyBytesGiveASoundTree) {
  // The first string is built with an explicit length of 10 so its NUL bytes stay in it. The
  // others are cut off inside a tag, comment, quote, raw text or reference.
  std::string nasty[] = {
      std::string("<p\0a>\0</p>", 10), "\xff\xfe<\xc3(>\x80<p \xff=\xfe>", "<a x='", "<a x=\"", "</", "<!--",
      "<!", "<?", "<p><", "<script>", "<style>a{", "<style>/*", "<ti", "<a/", "&#", "<p>&",
  };
  for (const std::string& in : nasty) {
    SCOPED_TRACE(in);
    expectSound(htmlTree(in), 0, in.size());
  }
  // Random documents over the bytes that steer the parser, from a fixed seed so a failure repeats.
  std::mt19937 rng(7);
  // The sv suffix keeps the embedded NUL and the bytes after it. Bytes listed twice, such as '<'
  // and '>', are drawn twice as often.
  const std::string_view alphabet = "<<>>//!-?=\"' \nap lidvtrscyeb{};:*&#x1\0\xff"sv;
  for (int round = 0; round < 3000; round++) {
    // Lengths run from 0 to 79 bytes.
    std::string in(rng() % 80, ' ');
    for (char& c : in) c = alphabet[rng() % alphabet.size()];
    SCOPED_TRACE(in);
    expectSound(htmlTree(in), 0, in.size());
    // After a fatal failure the loop returns, so one failing document is reported instead of
    // thousands.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vasp
