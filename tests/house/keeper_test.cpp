// The keeper over real repositories: what one write, a branch switch and a git failure announce,
// how far its watch reaches, and when an away folder's keeper retires.
#include "house/keeper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "house/roots.h"
#include "house/start.h"
#include "house/watch_tree.h"
#include "house_fixture.h"
#include "store/disk_store.h"

namespace vasp {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// settled starts the keeper of a kept folder and waits until it is watched and clean (its first quiet
// time is over).
std::shared_ptr<keeper> settled(const std::string& key) {
  auto k = attend(key);
  EXPECT_TRUE(k);
  if (!k) return nullptr;
  EXPECT_TRUE(until([&] { return !k->dirty && watched(key); })) << "keeper never settled";
  return k;
}

TEST(keeper, oneWriteGivesOneTreeEventAndHeadGivesGitOnly) {
  tempFolder dir;
  newRepo(dir.str());
  std::string key = freshKey("one");
  rootFor root(key, dir.str());
  auto k = settled(key);
  eventsSeen seen(key);

  // A plain write in a folder made after the keeper started: only the watch can see it.
  writeFile(dir / "notes/deep/plan.md", "plan\n");
  ASSERT_TRUE(seen.waitFor("tree"));
  // The same bytes again move only .git/HEAD's stamp.
  writeFile(dir / ".git/HEAD", "ref: refs/heads/main\n");
  ASSERT_TRUE(seen.waitFor("git"));
  // A later write closes the window: anything the first write caused has arrived before it.
  startKeepers();
  diskStore s(dir.str(), key);
  ASSERT_TRUE(s.put("b.md", readerOf("b")));
  ASSERT_TRUE(until([&] { seen.read(); return seen.ofType("tree").size() >= 2; }));

  auto trees = seen.ofType("tree");
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_THAT(pathsOf(trees[0]), ElementsAre("notes/deep/plan.md"));
  EXPECT_THAT(pathsOf(trees[1]), ElementsAre("b.md"));
  EXPECT_THAT(seen.types(), ElementsAre("tree", "git", "tree"));
}

TEST(keeper, branchSwitchAnnouncesResetAboveTheLimitAndTreeAtIt) {
  struct {
    int files;
    const char* want;
  } cases[] = {{1000, "reset"}, {256, "tree"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.files);
    tempFolder dir;
    newRepo(dir.str());
    auto name = [](int i) { return "f/" + std::to_string(1000 + i) + ".txt"; };
    for (int i = 0; i < c.files; i++) writeFile(dir / name(i), "main\n");
    gitIn(dir.str(), {"add", "-A"});
    gitIn(dir.str(), {"commit", "-q", "-m", "main files"});
    gitIn(dir.str(), {"checkout", "-q", "-b", "other"});
    for (int i = 0; i < c.files; i++) writeFile(dir / name(i), "other branch\n");
    gitIn(dir.str(), {"commit", "-q", "-am", "other files"});
    gitIn(dir.str(), {"checkout", "-q", "main"});

    std::string key = freshKey("switch");
    rootFor root(key, dir.str());
    auto k = settled(key);
    eventsSeen seen(key);
    gitIn(dir.str(), {"checkout", "-q", "other"});
    ASSERT_TRUE(seen.waitFor("git"));
    writeFile(dir / "marker.md", "m");
    ASSERT_TRUE(until([&] {
      seen.read();
      for (auto& t : seen.ofType("tree"))
        if (pathsOf(t) == std::vector<std::string>{"marker.md"}) return true;
      return false;
    }));
    // What the switch announced: everything before the marker's own event.
    while (seen.got.back().at("type") != "tree" || pathsOf(seen.got.back()) != std::vector<std::string>{"marker.md"})
      seen.got.pop_back();
    seen.got.pop_back();
    auto types = seen.types();
    std::sort(types.begin(), types.end());
    EXPECT_THAT(types, ElementsAre("git", c.want));
    if (std::string(c.want) == "tree") {
      EXPECT_EQ(pathsOf(seen.ofType("tree")[0]).size(), 256u);
    }
  }
}

TEST(keeper, gitFailingWhileStampingSkipsTheScanAndLosesNothing) {
  tempFolder dir;
  newRepo(dir.str());
  // More files than a "reset" allows: a failed scan that wiped the last stamps would show as one.
  for (int i = 0; i < 300; i++) writeFile(dir / ("many/" + std::to_string(i)), "x");
  gitIn(dir.str(), {"add", "-A"});
  gitIn(dir.str(), {"commit", "-q", "-m", "many"});
  std::string key = freshKey("broken");
  rootFor root(key, dir.str());
  auto k = settled(key);
  eventsSeen seen(key);

  writeFile(dir / ".git/HEAD", "not a ref\n");  // git no longer takes this for a repository
  writeFile(dir / "late.md", "late");
  ASSERT_TRUE(until([&] { return k->dirty.load(); }));
  std::this_thread::sleep_for(1500ms);  // at least one scan, which must announce nothing
  seen.read();
  EXPECT_THAT(seen.types(), IsEmpty());

  writeFile(dir / ".git/HEAD", "ref: refs/heads/main\n");
  ASSERT_TRUE(seen.waitFor("tree"));
  EXPECT_THAT(pathsOf(seen.ofType("tree")[0]), ElementsAre("late.md"));
  EXPECT_TRUE(seen.ofType("reset").empty());
}

TEST(openRoot, resolvesLinksKeysTheFolderByItsIdentityAndFollowsARekey) {
  tempFolder top;
  std::string dir = top / "real", id = freshKey("open");
  fs::create_directories(dir);
  newRepo(dir);
  gitIn(dir, {"config", "quorbel.id", id});
  fs::create_directory_symlink(dir, top / "link");

  auto got = openRoot(top / "link");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->root, dir);
  EXPECT_EQ(got->key, id);
  EXPECT_TRUE(keeperOf(id));
  EXPECT_FALSE(openRoot(top / "missing"));

  std::string renamed = freshKey("renamed");
  rekey(id, renamed, dir);
  EXPECT_EQ(rootOf(id), "");
  EXPECT_EQ(rootOf(renamed), dir);
  std::string other = freshKey("other");
  rekey(renamed, other, top / "elsewhere");  // renamed names another folder: it stays
  EXPECT_EQ(rootOf(renamed), dir);
  EXPECT_EQ(rootOf(other), top / "elsewhere");
  dropRoot(renamed);
  dropRoot(other);
}

TEST(watchTree, watchesFoldersMadeLaterAndEndsWhenItsFolderGoes) {
  tempFolder top;
  std::string dir = top / "w";
  fs::create_directories(dir);
  std::atomic<int> changes{0};
  std::atomic<bool> lost{false};
  auto w = watchTree(dir, [&] { changes++; }, [&] { lost = true; });
  ASSERT_TRUE(w);

  fs::create_directories(dir + "/a/b/c");
  ASSERT_TRUE(until([&] { return changes > 0; }));
  // Let the new folders' watches land, then write three levels down.
  int seen = -1;
  ASSERT_TRUE(until([&] {
    int now = changes;
    std::this_thread::sleep_for(200ms);
    bool quiet = now == seen;
    seen = now;
    return quiet;
  }));
  writeFile(dir + "/a/b/c/x.txt", "x");
  EXPECT_TRUE(until([&] { return changes > seen; }, 3s)) << "no change seen in a folder made later";

  fs::remove_all(dir);
  EXPECT_TRUE(until([&] { return lost.load(); }, 3s));
}

TEST(keeper, anAwayFolderIsWatchedAndRetiresWhenQuiet) {
  tempFolder dir;
  newRepo(dir.str(), false);
  std::string key = freshKey("away");
  rootFor root(key, dir.str());
  startKeepers();
  eventsSeen seen(key);

  // The store's first write starts the keeper through the hook startKeepers plugs in; that keeper
  // reports what changes after it.
  diskStore s(dir.str(), key);
  ASSERT_TRUE(s.put("a.md", readerOf("a")));
  auto k = keeperOf(key);
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->tree->away());
  ASSERT_TRUE(until([&] { return !k->dirty && watched(key); }));
  // A write behind the app's back: only the watch wakes the keeper before its next poll.
  auto wrote = std::chrono::steady_clock::now();
  writeFile(dir / "b.md", "b");
  ASSERT_TRUE(seen.waitFor("tree"));
  EXPECT_THAT(pathsOf(seen.ofType("tree")[0]), ElementsAre("b.md"));

  ASSERT_TRUE(until([&] { return keeperOf(key) == nullptr; }, 30s)) << "an away keeper never retired";
  EXPECT_GE(std::chrono::steady_clock::now() - wrote, 15s) << "retired before its quiet time was over";
  EXPECT_TRUE(until([&] { return !watched(key); })) << "the watch outlived its keeper";
}

TEST(keeper, aFolderWithoutGitIsStampedFromItselfAndLive) {
  tempFolder dir;
  writeFile(dir / "a.md", "a");
  writeFile(dir / "docs/b.md", "b");
  std::string key = freshKey("plain");
  rootFor root(key, dir.str());
  startKeepers();
  auto k = attend(key);
  ASSERT_TRUE(k);
  ASSERT_TRUE(until([&] { return !k->dirty && watched(key); }));
  eventsSeen seen(key);

  // A write through the store, then one behind the app's back in a folder made after the watch began.
  diskStore s(dir.str(), key);
  ASSERT_TRUE(s.put("docs/c.md", readerOf("c")));
  ASSERT_TRUE(seen.waitFor("tree"));
  EXPECT_THAT(pathsOf(seen.ofType("tree")[0]), ElementsAre("docs/c.md"));
  // Each path arrives in a tree event (a shell write may show as more than one, and on a busy machine
  // a late stamp of an earlier write may share an event with it).
  auto announced = [&](const std::string& path) {
    return until([&] {
      seen.read();
      for (auto& e : seen.ofType("tree"))
        for (auto& p : pathsOf(e))
          if (p == path) return true;
      return false;
    });
  };
  writeFile(dir / "new/deep/d.md", "d");
  EXPECT_TRUE(announced("new/deep/d.md"));
  fs::remove(dir / "a.md");
  EXPECT_TRUE(announced("a.md"));
  EXPECT_THAT(seen.types(), testing::Each(testing::Eq("tree")));
}

TEST(treeStamps, aFolderWithoutGitCountsEveryFileButTemporaryOnesAndLinksAsThemselves) {
  tempFolder dir;
  writeFile(dir / "a.md", "abc");
  writeFile(dir / "sub/.hidden", "h");
  writeFile(dir / "sub/.vasp-put-0123abcd", "half");
  fs::create_symlink("/", dir / "root");
  fs::create_directories(dir / "empty");
  auto got = treeStamps(dir.str());
  ASSERT_TRUE(got.ok);
  std::vector<std::string> names;
  for (auto& [path, st] : got.stamps) names.push_back(path);
  EXPECT_THAT(names, testing::UnorderedElementsAre("a.md", "sub/.hidden", "root"));
  EXPECT_EQ(got.stamps["a.md"].size, 3);
  EXPECT_FALSE(treeStamps(dir / "none").ok);
}

}  // namespace
}  // namespace vasp
