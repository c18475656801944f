// The three-way weave over lines and bytes, and when a write is woven at all.
#include "outline/weave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "outline/blob.h"

namespace vasp {
namespace {

// One-line texts: the whole text is one stretch, woven byte by byte.
TEST(weave, keepsBothChangesAndPutsTheirsFirstInAClash) {
  struct {
    std::string_view base, theirs, mine, want;
  } cases[] = {
      // apart: the writer's change after theirs, and before it
      {"abc", "aXbc", "abcY", "aXbcY"},
      {"abc", "abcZ", "Wabc", "WabcZ"},
      // one side left the text alone
      {"abc", "abc", "aYc", "aYc"},
      {"abc", "aXc", "abc", "aXc"},
      {"abc", "abc", "abc", "abc"},
      // deletions move the writer's later offsets back, insertions forward
      {"abcdef", "abef", "Xabcdef", "Xabef"},
      {"abcdef", "abcdeZ", "adef", "adeZ"},
      {"abcdef", "aef", "abcdeY", "aeY"},
      {"abcdef", "aef", "", ""},
      // clashes: theirs then mine replace the union of both regions
      {"one two three", "one 2 three", "one TWO three", "one 2TWO three"},
      {"abc", "aXc", "aXc", "aXXc"},
      {"ab", "aXb", "aYb", "aXYb"},
      {"", "x", "y", "xy"},
      {"abcdef", "aZf", "abYdef", "aZYf"},
      {"abcdef", "abXYef", "abf", "abXYf"},
      {"abcdef", "", "abcdeY", "Y"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " | " + std::string(c.theirs) + " | " + std::string(c.mine));
    EXPECT_EQ(weave(c.base, c.mine, c.theirs).text, c.want);
  }
}

// The clash flag is raised exactly where both sides' changes overlapped.
TEST(weave, tellsAClashOnlyWhereBothChangesOverlap) {
  struct {
    std::string_view base, theirs, mine;
    bool clash;
  } cases[] = {
      {"abc", "aXbc", "abcY", false},         {"abc", "abcZ", "Wabc", false},
      {"one two three", "one 2 three", "one TWO three", true},
      {"abc", "aXc", "aXc", true},            {"ab", "aXb", "aYb", true},
      {"abc", "abc", "aYc", false},           {"a\nb\n", "a\nB\n", "A\nb\n", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " | " + std::string(c.theirs) + " | " + std::string(c.mine));
    EXPECT_EQ(weave(c.base, c.mine, c.theirs).clash, c.clash);
  }
}

// A file of a thousand numbered lines, each side changing some of them: every change lands on its own
// line, however far apart the changes of one side are; line 7 reads "wake at 7am".
TEST(weave, appliesEachChangedLineWhereItWasMade) {
  auto file = [](std::vector<std::pair<int, std::string>> changes) {
    std::string out;
    for (int i = 1; i <= 1000; i++) {
      std::string line = i == 7 ? "wake at 7am" : "line " + std::to_string(i) + " of the plan";
      for (auto& [at, with] : changes)
        if (at == i) line = with;
      if (line != "-") out += line + "\n";
    }
    return out;
  };
  std::string base = file({});
  struct {
    std::string_view what;
    std::vector<std::pair<int, std::string>> theirs, mine, want;
    bool clash;
  } cases[] = {
      {"theirs 100 and 700, mine 400", {{100, "A100"}, {700, "A700"}}, {{400, "B400"}},
       {{100, "A100"}, {400, "B400"}, {700, "A700"}}, false},
      {"theirs 10 and 990, mine 500", {{10, "A10"}, {990, "A990"}}, {{500, "B500"}},
       {{10, "A10"}, {500, "B500"}, {990, "A990"}}, false},
      {"mine 10 and 990, theirs 500", {{500, "B500"}}, {{10, "A10"}, {990, "A990"}},
       {{10, "A10"}, {500, "B500"}, {990, "A990"}}, false},
      {"neighbouring lines", {{5, "T5"}}, {{6, "M6"}}, {{5, "T5"}, {6, "M6"}}, false},
      {"first and last line", {{1, "T1"}}, {{1000, "M1000"}}, {{1, "T1"}, {1000, "M1000"}}, false},
      {"lines deleted on one side, changed apart on the other", {{20, "-"}, {21, "-"}}, {{22, "M22"}, {800, "-"}},
       {{20, "-"}, {21, "-"}, {22, "M22"}, {800, "-"}}, false},
      {"the same line, words apart", {{300, "line 300 of the PLAN"}}, {{300, "LINE 300 of the plan"}},
       {{300, "LINE 300 of the PLAN"}}, false},
      {"the same word", {{7, "wake at 8am"}}, {{7, "wake at 6:30am"}}, {{7, "wake at 86:30am"}}, true},
      {"a clash beside clean changes", {{50, "T50"}, {7, "wake at 8am"}}, {{7, "wake at 6:30am"}, {900, "M900"}},
       {{7, "wake at 86:30am"}, {50, "T50"}, {900, "M900"}}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = base, t = file(c.theirs), m = file(c.mine), w = file(c.want);
    auto got = weave(b, m, t);
    EXPECT_EQ(got.text, w);
    EXPECT_EQ(got.clash, c.clash);
    // the weave is the same whichever side wrote first, where nothing clashed
    if (!c.clash) {
      EXPECT_EQ(weave(b, t, m).text, w);
    }
  }
}

// Changes written in letters the base never uses are found exactly where they were made, so two changes
// apart must come out as both applied to the base, wherever they fall against the scan blocks and however
// much the writer's change grows or shrinks the text.
TEST(weave, appliesChangesApartAtAnyOffset) {
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng); };
  auto text = [&](size_t n, std::string_view letters) {
    std::string s(n, ' ');
    for (auto& ch : s) ch = letters[pick(letters.size() - 1)];
    return s;
  };
  for (int round = 0; round < 2000; round++) {
    std::string base = text(pick(1500), "ab\n");
    size_t at[4];
    for (auto& x : at) x = pick(base.size());
    std::sort(std::begin(at), std::end(at));
    auto [a, b, c, d] = at;
    // never an empty replacement: a bare deletion may slide along a repeat in the base into the other change
    std::string first = text(1 + pick(4), "XYZ"), second = text(1 + pick(4), "XYZ");
    std::string early = base.substr(0, a) + first + base.substr(b);
    std::string late = base.substr(0, c) + second + base.substr(d);
    std::string both = base.substr(0, a) + first + base.substr(b, c - b) + second + base.substr(d);
    SCOPED_TRACE(testing::Message() << "round " << round << " at " << a << " " << b << " " << c << " " << d);
    // two insertions at one offset are the one case where order is the clash rule's: theirs first
    if (a == d) {
      EXPECT_EQ(weave(base, early, late).text, base.substr(0, a) + second + first + base.substr(a));
      EXPECT_EQ(weave(base, late, early).text, both);
    } else {
      EXPECT_EQ(weave(base, early, late).text, both);
      EXPECT_EQ(weave(base, late, early).text, both);
    }
  }
}

// Each side replacing or deleting its own lines (never one the other touches), as many as a quarter of
// them, side by side or apart: the weave is the base with both sides' lines changed, without a clash,
// in either order. (Among runs of equal lines a change's place is ambiguous, and changes side by side
// there may come out as a clash.)
TEST(weave, appliesChangesOfSeparateLines) {
  std::mt19937 rng(11);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng); };
  for (int round = 0; round < 300; round++) {
    size_t n = 1 + pick(120);
    std::vector<std::string> lines(n);
    for (size_t i = 0; i < n; i++) lines[i] = std::string(1, "abc"[pick(2)]) + std::to_string(i) + "\n";
    // 0 untouched, 1 theirs, 2 mine; a changed line becomes a numbered line or goes
    std::vector<int> owner(n);
    for (auto& o : owner) o = pick(9) < 2 ? int(1 + pick(1)) : 0;
    auto build = [&](int who) {
      std::string out;
      for (size_t i = 0; i < n; i++) {
        if (owner[i] == 0 || (who != 3 && owner[i] != who)) out += lines[i];
        else if (i % 3) out += (owner[i] == 1 ? "T" : "M") + std::to_string(i) + "\n";
      }
      return out;
    };
    std::string base = build(0), theirs = build(1), mine = build(2), both = build(3);
    SCOPED_TRACE(testing::Message() << "round " << round);
    auto one = weave(base, mine, theirs), other = weave(base, theirs, mine);
    EXPECT_EQ(one.text, both);
    EXPECT_EQ(other.text, both);
    EXPECT_FALSE(one.clash);
  }
}

// Among runs of equal lines a deleted or inserted line has no one place ("a a" less one "a" is either),
// and the diff may put it beside the other side's change; it is moved out of the way instead of making
// a clash. Each side replaces or deletes its own lines of a file of three distinct lines, never next to a
// line the other side touches. Where a change has several right places, any of them is right: the
// woven lines less the changed ones, and the changed ones alone, come out as both sides meant.
TEST(weave, movesAmbiguousChangesOutOfEachOthersWayAmongEqualLines) {
  std::mt19937 rng(5);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng); };
  // only keeps the changed lines (true) or the others (false)
  auto only = [](std::string_view text, bool changed) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at) + 1;
      auto line = text.substr(at, end - at);
      if ((line[0] == 'T' || line[0] == 'M') == changed) out += line;
      at = end;
    }
    return out;
  };
  int clashes = 0;
  for (int round = 0; round < 300; round++) {
    size_t n = 1 + pick(120);
    std::vector<std::string> lines(n);
    for (auto& l : lines) l = std::string(1, "abc"[pick(2)]) + "\n";
    std::vector<int> owner(n);
    for (size_t i = 0; i < n; i++)
      if ((i == 0 || owner[i - 1] == 0) && pick(9) < 2) owner[i] = int(1 + pick(1));
    auto build = [&](int who) {
      std::string out;
      for (size_t i = 0; i < n; i++) {
        if (owner[i] == 0 || (who != 3 && owner[i] != who)) out += lines[i];
        else if (i % 3) out += (owner[i] == 1 ? "T" : "M") + std::to_string(i) + "\n";
      }
      return out;
    };
    std::string both = build(3);
    auto got = weave(build(0), build(2), build(1));
    if (got.clash) {
      clashes++;
      continue;
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    EXPECT_EQ(only(got.text, true), only(both, true));
    EXPECT_EQ(only(got.text, false), only(both, false));
  }
  // without moving them, about one round in sixteen clashed
  EXPECT_LE(clashes, 5);
}

// woven against a table of known versions: only a known base is woven, anything else named as a base
// is refused, and writes that need no weave pass as they are.
TEST(woven, weavesOnlyAgainstAKnownBaseThatIsNoLongerCurrent) {
  std::string kept = blobID("abc");
  std::string upper = kept;
  for (auto& ch : upper) ch = char(toupper(ch));
  baseFinder find = [&](const std::string& id) -> std::optional<std::string> {
    if (id == kept) return "abc";
    return std::nullopt;
  };
  struct {
    std::string_view what;
    std::optional<std::string_view> current;
    std::string base, body, want;
    const error* refused;
  } cases[] = {
      {"current woven with the body", "aXbc", kept, "abcY", "aXbcY", nullptr},
      {"upper-case identity", "aXbc", upper, "abcY", "aXbcY", nullptr},
      {"no base: a plain write", "aXbc", "", "abcY", "abcY", nullptr},
      {"nothing stored yet", std::nullopt, kept, "abcY", "abcY", nullptr},
      {"current is the base", "abc", kept, "xyz", "xyz", nullptr},
      // a retried write finds its own text in place; weaving it again would double the change
      {"current is already the body", "aXc", kept, "aXc", "aXc", nullptr},
      {"base never kept", "aXbc", blobID("never kept"), "abcY", "", &unknownBase()},
      {"abbreviated base", "aXbc", kept.substr(0, 12), "abcY", "", &badBase()},
      {"option for a base", "aXbc", "--batch-all-objects", "abcY", "", &badBase()},
      {"revision for a base", "aXbc", "HEAD:secret.txt", "abcY", "", &badBase()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = woven(c.current, c.base, c.body, find);
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error() == *c.refused);
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->text, c.want);
    }
  }
}

}  // namespace
}  // namespace vasp
