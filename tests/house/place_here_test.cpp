// Opening places here by address against a real cloud: the signed-in account's house, a checkout
// cloned on first ask, a place that lands in the background, and addresses that must open nothing.
#include "house/cloud_link.h"
#include "house/git_files.h"
#include "tests/house/cloud_house.h"
#include "tests/house/house_fixture.h"

namespace vasp {
namespace {

TEST_F(cloudHouse, placesOpenHereByAddress) {
  EXPECT_FALSE(placeHere("@", "")) << "without a token there is no signed-in account";
  auto me = placeHere("@", ann);
  ASSERT_TRUE(me);
  std::string house = fs::canonical(home / "Quorbel/ann").string();
  EXPECT_EQ(me->root, house);
  EXPECT_EQ(me->key, "@ann");

  makeRepo("ann", "plan", ann);
  seed("ann", "plan", ann, {{"plan.md", "# Plan\n"}});
  seed("ann", "plan", ann, {{"draft.md", "# Draft\n"}}, "dev");
  EXPECT_EQ(checkoutOf("ann/plan", ann), house + "/plan") << "cloned on first ask";
  EXPECT_EQ(readFile(house + "/plan/plan.md"), "# Plan\n");
  EXPECT_EQ(checkoutOf("@ann", ann), house);
  auto plan = placeHere("ann/plan", ann);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->root, house + "/plan");
  EXPECT_EQ(plan->key, gitConf(house + "/plan", "quorbel", "id"));
  // A branch is checked out in the folder; one the cloud does not have opens nothing.
  ASSERT_TRUE(placeHere("ann/plan@dev", ann));
  EXPECT_EQ(gitHead(house + "/plan"), "dev");
  EXPECT_EQ(readFile(house + "/plan/draft.md"), "# Draft\n");
  EXPECT_FALSE(placeHere("ann/plan@nowhere", ann));
  EXPECT_EQ(gitHead(house + "/plan"), "dev");

  // A repository not here yet: nothing now; it is fetched in the background and lands.
  std::string id = makeRepo("ann", "later", ann);
  seed("ann", "later", ann, {{"l.md", "l\n"}});
  std::atomic<bool> arrived{false};
  std::thread waiter([&] { arrived = landing(id, 30s); });
  EXPECT_FALSE(placeHere("ann/later", ann));
  waiter.join();
  EXPECT_TRUE(arrived);
  auto later = placeHere("ann/later", ann);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->key, id);

  // Addresses that name no account of the cloud, or a path out of the shelf or the house, open nothing
  // and make nothing.
  for (std::string bad : {"@stranger", "stranger/x", "../x", "@../x", "ann/../../escape", "ann/.git", "a\\b/x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(placeHere(bad, ann));
    // (checkoutOf makes a house for any account name, so only the malformed ones are asked of it.)
    if (!bad.starts_with("@stranger") && !bad.starts_with("stranger")) {
      EXPECT_EQ(checkoutOf(bad, ann), "");
    }
  }
  EXPECT_FALSE(fs::exists(home / "Quorbel/stranger"));
  EXPECT_FALSE(fs::exists(home / "escape"));
  EXPECT_FALSE(fs::exists(home / "x"));
}

}  // namespace
}  // namespace vasp
