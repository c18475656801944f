// The three-way weave over bytes, and woven writes against a real repository that keeps their bases.
#include "outline/weave.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "base/git.h"
#include "outline/blob.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(weave(c.base, c.mine, c.theirs), c.want);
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
      EXPECT_EQ(weave(base, early, late), base.substr(0, a) + second + first + base.substr(a));
      EXPECT_EQ(weave(base, late, early), both);
    } else {
      EXPECT_EQ(weave(base, early, late), both);
      EXPECT_EQ(weave(base, late, early), both);
    }
  }
}

struct wovenRepo : testing::Test {
  std::string repo;
  void SetUp() override {
    char name[] = "/tmp/vasp-weave-XXXXXX";
    repo = fs::canonical(mkdtemp(name)).string();
    auto made = gitEnv({}, {"init", "-q", repo});
    ASSERT_TRUE(made) << made.error().text();
  }
  void TearDown() override { fs::remove_all(repo); }
};

TEST_F(wovenRepo, weavesOnlyAgainstAKeptBaseThatIsNoLongerCurrent) {
  ASSERT_TRUE(keepBlob(repo, "abc"));
  std::string kept = blobID("abc");
  std::string upper = kept;
  for (auto& ch : upper) ch = char(toupper(ch));
  struct {
    std::string_view what;
    std::optional<std::string_view> current;
    std::string base, body, want;
  } cases[] = {
      {"current woven with the body", "aXbc", kept, "abcY", "aXbcY"},
      {"upper-case identity", "aXbc", upper, "abcY", "aXbcY"},
      {"nothing stored yet", std::nullopt, kept, "abcY", "abcY"},
      {"current is the base", "abc", kept, "xyz", "xyz"},
      {"base never kept", "aXbc", blobID("never kept"), "abcY", "abcY"},
      {"abbreviated base", "aXbc", kept.substr(0, 12), "abcY", "abcY"},
      {"option for a base", "aXbc", "--batch-all-objects", "abcY", "abcY"},
      {"empty base", "aXbc", "", "abcY", "abcY"},
      // a retried write finds its own text in place; weaving it again would double the change
      {"current is already the body", "aXc", kept, "aXc", "aXc"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(woven(repo, c.current, c.base, c.body), c.want);
  }
}

TEST(woven, givesTheBodyWhenTheFolderIsNoRepository) {
  char name[] = "/tmp/vasp-weave-XXXXXX";
  std::string folder = mkdtemp(name);
  EXPECT_EQ(woven(folder, "aXbc", blobID("abc"), "abcY"), "abcY");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vasp
