// Folder keys and repository identities: the id a checkout carries in its git configuration, found
// through a plain .git folder or a worktree's .git file, and a random one kept for the process otherwise.
#include "sidecar/keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "base/ids.h"

namespace fs = std::filesystem;

namespace vasp {
namespace {

const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(newRepoID, isAFreshVersion4UUID) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    std::string id = newRepoID();
    ASSERT_TRUE(std::regex_match(id, uuid4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

class keysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/keysXXXXXX";
    top = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(top); }

  // repo makes a folder whose .git/config holds text.
  std::string repo(const std::string& name, const std::string& config) {
    fs::create_directories(top / name / ".git");
    std::ofstream(top / name / ".git/config") << config;
    return (top / name).string();
  }
  int git(const std::string& args) { return std::system(("git " + args + " >/dev/null 2>&1").c_str()); }

  fs::path top;
};

TEST_F(keysTest, idOfReadsTheQuorbelSection) {
  struct { const char* name; std::string config; std::string want; } cases[] = {
      {"plain", "[core]\n\tbare = false\n[quorbel]\n\tid = abc-123\n", "abc-123"},
      {"spaced", "[quorbel]\n  id=   x y  \r\n", "x y"},
      {"firstEquals", "[quorbel]\n\tid = a=b\n", "a=b"},
      {"later", "[quorbel]\n\tid = old\n[remote \"quorbel\"]\n\turl = u\n[quorbel]\n\tid = new\n", "new"},
      {"otherSection", "[remote \"quorbel\"]\n\tid = no\n[other]\n\tid = no\n", ""},
      {"otherKey", "[quorbel]\n\tidx = no\n\tuid = no\n", ""},
      {"emptyValue", "[quorbel]\n\tid =\n", ""},
      {"noConfig", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = repo(c.name, c.config);
    if (c.config.empty()) fs::remove(top / c.name / ".git/config");
    std::string got = idOf(dir);
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    } else {
      // Without a stored id each call makes up a new one.
      EXPECT_TRUE(std::regex_match(got, uuid4)) << got;
      EXPECT_NE(idOf(dir), got);
    }
  }
  EXPECT_TRUE(std::regex_match(idOf((top / "not-a-checkout").string()), uuid4));
}

TEST_F(keysTest, idOfFollowsAWorktreeToItsCommonConfig) {
  std::string main = (top / "main").string(), wt = (top / "wt").string();
  ASSERT_EQ(git("init -q " + main), 0);
  ASSERT_EQ(git("-C " + main + " config quorbel.id 0f0e-main"), 0);
  ASSERT_EQ(git("-C " + main + " -c user.name=t -c user.email=t@t commit -q --allow-empty -m one"), 0);
  ASSERT_EQ(git("-C " + main + " worktree add -q " + wt), 0);
  ASSERT_TRUE(fs::is_regular_file(top / "wt/.git"));
  EXPECT_EQ(idOf(main), "0f0e-main");
  EXPECT_EQ(idOf(wt), "0f0e-main");

  // A relative gitdir is taken from the checkout folder.
  fs::create_directories(top / "rel");
  std::ofstream(top / "rel/.git") << "gitdir: ../main/.git\n";
  EXPECT_EQ(idOf((top / "rel").string()), "0f0e-main");
}

TEST_F(keysTest, localKeyKeepsOneKeyPerFolder) {
  std::string stored = repo("stored", "[quorbel]\n\tid = kept-id\n");
  std::string bare = repo("bare", "[core]\n");
  EXPECT_EQ(localKey(stored), "kept-id");
  std::string first = localKey(bare);
  EXPECT_EQ(localKey(bare), first) << "a made-up key is reused for the same folder";
  EXPECT_NE(first, localKey(stored));
  EXPECT_EQ(localFolder(first), bare);
  EXPECT_EQ(localFolder("kept-id"), stored);
  EXPECT_EQ(localFolder("never-given"), "");
}

}  // namespace
}  // namespace vasp
