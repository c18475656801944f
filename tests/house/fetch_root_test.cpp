// Fetches against a real cloud: a repository of the account is cloned into the house and its landing
// announced; names that are not repository names never become paths; a clone cut off leaves nothing
// in the house, and the next fetch starts clean.
#include <random>

#include "house/cloud_link.h"
#include "house/git_files.h"
#include "tests/house/cloud_house.h"
#include "tests/house/house_fixture.h"

namespace vasp {
namespace {

TEST_F(cloudHouse, aRepositoryOfTheAccountIsClonedIntoTheHouseAndLands) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  std::string id = makeRepo("ann", "plan", ann);
  seed("ann", "plan", ann, {{"plan.md", "# Plan\n"}});
  eventsSeen seen(h->key);
  std::atomic<bool> arrived{false};
  std::thread waiter([&] { arrived = landing(id, 30s); });

  ASSERT_TRUE(fetchRoot(h, "plan"));
  waiter.join();
  EXPECT_TRUE(arrived) << "a waiter on the place hears it land";
  std::string dir = h->root + "/plan";
  EXPECT_EQ(readFile(dir + "/plan.md"), "# Plan\n");
  EXPECT_EQ(gitConf(dir, "quorbel", "id"), id);
  EXPECT_EQ(gitConf(dir, "remote \"quorbel\"", "url"), origin + "/ann/plan.git");
  EXPECT_FALSE(birthingAt(dir));
  EXPECT_TRUE(seen.waitFor("tree"));
  EXPECT_EQ(pathsOf(seen.ofType("tree").back()), std::vector<std::string>{"plan"});
  EXPECT_TRUE(fetchRoot(h, "plan")) << "a folder that is here already is done";

  // What is no repository name is refused before anything touches the disk.
  for (std::string bad : {"../outside", "a/b", ".hidden", "", "plan@dev", "-x", "missing"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(fetchRoot(h, bad));
  }
  EXPECT_FALSE(fs::exists(fs::path(h->root).parent_path() / "outside"));
  EXPECT_FALSE(fs::exists(h->root + "/missing"));
  EXPECT_FALSE(landing("never-here", 10ms)) << "a landing that never comes times out";
}

TEST_F(cloudHouse, aCloneCutOffLeavesNoFolderAndTheNextFetchStartsClean) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  makeRepo("ann", "big", ann);
  // Incompressible, so the pack is as big as the file: well over the cut, and under the 1 MiB above
  // which git sends a push in chunks.
  std::string bytes(800 << 10, '\0');
  std::mt19937 noise(7);
  for (auto& b : bytes) b = char(noise());
  seed("ann", "big", ann, {{"big.bin", bytes}});
  (void)recall(*h);  // the account's listing is at hand before the cut

  relay->cutAfter(256 << 10);
  EXPECT_FALSE(fetchRoot(h, "big"));
  EXPECT_GT(relay->cuts(), 0) << "the clone was cut off";
  EXPECT_FALSE(fs::exists(h->root + "/big"));
  EXPECT_FALSE(fs::exists(h->root + "/.vasp/fetching/big"));

  // A clone a stopped sidecar left half-made is cleared by the next fetch, which starts over.
  writeFile(h->root + "/.vasp/fetching/big/stale", "half\n");
  relay->cutAfter(0);
  ASSERT_TRUE(fetchRoot(h, "big"));
  EXPECT_TRUE(readFile(h->root + "/big/big.bin") == bytes) << "the whole file arrived";
  EXPECT_FALSE(fs::exists(h->root + "/big/stale"));
  EXPECT_EQ(say(h->root + "/big", {"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace vasp
