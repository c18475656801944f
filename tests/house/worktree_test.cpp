// The worktree kind: writers settling into one commit, and the commits it must not make.
#include "house/worktree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "house/git_files.h"
#include "house/keeper.h"
#include "house/roots.h"
#include "house_fixture.h"

namespace vasp {
namespace {

using testing::ElementsAre;

worktreeLinks testLinks() {
  worktreeLinks l;
  l.owner = [] { return std::string("owner"); };
  l.mailDomain = "example.com";
  return l;
}

// Keys starting with "wt-" are repository working folders in these tests.
struct worktreeKeys : testing::Test {
  static void SetUpTestSuite() {
    // Registered once per suite: only keys starting with "wt-" get a worktree; any other key
    // returns nullptr and is left to other kinds.
    addKind([](const std::string& key, const std::string&) -> std::shared_ptr<kept> {
      if (!key.starts_with("wt-")) return nullptr;
      return std::make_shared<worktree>(key, testLinks());
    });
  }
  tempFolder dir;
  std::string key = freshKey("wt");
  rootFor root{key, dir.str()};
  void SetUp() override { newRepo(dir.str(), false); }
  // Counts commits reachable from HEAD; the fresh repository already holds one, which is why the
  // tests expect 1 or 2.
  int commits() { return std::stoi(gitIn(dir.str(), {"rev-list", "--count", "HEAD"})); }
  std::string last(const std::string& format) { return gitIn(dir.str(), {"log", "-1", "--format=" + format}); }
};

// Captures the writer and subject by value, since attend may call it after the arguments are gone.
auto noteOf(std::string who, std::string subject) {
  return [who, subject](keeper& k) {
    k.who = who;
    k.subject = subject;
  };
}

TEST_F(worktreeKeys, twoWritersWithinTheQuietTimeMakeOneCommitByTheSecond) {
  eventsSeen seen(key);
  writeFile(dir / "a.md", "alice\n");
  auto k = attend(key, noteOf("alice", "Alice's change"));
  ASSERT_TRUE(k);
  std::this_thread::sleep_for(500ms);
  writeFile(dir / "docs/b.md", "bob\n");
  // Bob writes 500ms after Alice, within the quiet time, so both files land in a single commit.
  attend(key, noteOf("bob", "  Bob's change\nwith a body"));

  ASSERT_TRUE(seen.waitFor("push"));
  ASSERT_TRUE(until([&] { return !k->dirty; }));
  EXPECT_EQ(commits(), 2);
  // Bob authors it, and his subject is trimmed to its first line: "  Bob's change\nwith a body"
  // becomes "Bob's change".
  EXPECT_EQ(last("%an <%ae>|%cn|%s"), "bob <bob@example.com>|bob|Bob's change\n");
  EXPECT_EQ(gitIn(dir.str(), {"show", "--name-only", "--format=", "HEAD"}), "a.md\ndocs/b.md\n");
  seen.read();
  auto trees = seen.ofType("tree");
  ASSERT_FALSE(trees.empty());
  EXPECT_THAT(pathsOf(trees.back()), ElementsAre("a.md", "docs/b.md"));
}

TEST_F(worktreeKeys, commitsAsTheOwnerWithASealedSubjectWhenNoWriterIsKnown) {
  worktree w(key, testLinks());
  writeFile(dir / "new.md", "n");
  EXPECT_TRUE(w.commit("", ""));
  EXPECT_EQ(last("%an <%ae>|%s"), "owner <owner@example.com>|Edit new.md\n");
}

TEST_F(worktreeKeys, leavesNoCommitThatWouldRemoveTheLastFile) {
  worktree w(key, testLinks());
  fs::remove(dir / "readme.md");
  // Still returns true, yet the commit count stays at 1.
  EXPECT_TRUE(w.commit("x", "Remove everything"));
  EXPECT_EQ(commits(), 1);
}

TEST_F(worktreeKeys, aReceivedPushWinsOverUncommittedChanges) {
  worktree w(key, testLinks());
  writeFile(dir / "readme.md", "local edit\n");
  writeFile(dir / "stray.md", "untracked\n");
  // An empty file at receiving() marks a push arriving; commit drops the edit and the untracked
  // file and removes the marker.
  writeFile(receiving(dir.str()), "");
  EXPECT_TRUE(w.commit("x", "Local"));
  EXPECT_EQ(commits(), 1);
  EXPECT_EQ(gitIn(dir.str(), {"status", "--porcelain"}), "");
  EXPECT_FALSE(fs::exists(receiving(dir.str())));
}

}  // namespace
}  // namespace vasp
