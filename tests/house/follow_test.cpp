// Follows against a real cloud: a repository renamed there renames its folder here with its remote,
// one deleted there sends its folder to the bin, and everything else is left as it is: folders still
// listed, folders linked to another account or another server, and every folder when the token was
// revoked.
#include "house/cloud_link.h"
#include "house/git_files.h"
#include "house/keeper.h"
#include "house/roots.h"
#include "tests/house/cloud_house.h"
#include "tests/house/house_fixture.h"

namespace vasp {
namespace {

TEST_F(cloudHouse, followRenamesAndBinsWhatChangedOnTheCloudAndNothingElse) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  std::map<std::string, std::string> ids;
  for (std::string name : {"old", "gone", "kept", "later"}) {
    ids[name] = makeRepo("ann", name, ann);
    seed("ann", name, ann, {{name + ".md", name + "\n"}});
    ASSERT_TRUE(fetchRoot(h, name)) << name;
  }
  // Bob's repository cloned into Ann's house, and a folder of another server: neither is Ann's to follow,
  // though Ann's listing holds neither name.
  std::string bob = signIn("bob@example.com", "bob");
  std::string theirs = makeRepo("bob", "theirs", bob);
  seed("bob", "theirs", bob, {{"t.md", "t\n"}});
  ASSERT_EQ(git(h->root, {"clone", "-q", "-o", "quorbel", "-c", "quorbel.id=" + theirs, origin + "/bob/theirs.git",
                          "theirs"},
                "bob", bob),
            0);
  std::string other = h->root + "/elsewhere";
  writeFile(other + "/e.md", "e\n");
  ASSERT_EQ(git(other, {"init", "-q", "-b", "main"}), 0);
  ASSERT_EQ(git(other, {"config", "quorbel.id", "0b0e3f1c-1111-4222-8333-444455556666"}), 0);
  ASSERT_EQ(git(other, {"remote", "add", "quorbel", "https://other.example/ann/elsewhere.git"}), 0);

  auto open = openRoot(h->root + "/old");  // a page has the folder open under its identity
  ASSERT_TRUE(open);
  ASSERT_EQ(open->key, ids["old"]);
  auto moved = call("MOVE", "/api/users/ann/file/me/old", "new", ann);
  ASSERT_TRUE(moved && moved->status == 204) << (moved ? moved->body : "no answer");
  auto dropped = call("DELETE", "/api/users/ann/file/me/gone", "", ann);
  ASSERT_TRUE(dropped && dropped->status == 204) << (dropped ? dropped->body : "no answer");
  follow(h);

  EXPECT_FALSE(fs::exists(h->root + "/old"));
  EXPECT_EQ(readFile(h->root + "/new/old.md"), "old\n");
  EXPECT_EQ(gitConf(h->root + "/new", "remote \"quorbel\"", "url"), origin + "/ann/new.git");
  EXPECT_EQ(gitConf(h->root + "/new", "quorbel", "id"), ids["old"]) << "the identity stays";
  EXPECT_EQ(rootOf(ids["old"]), h->root + "/new") << "the open page's key now leads to the new folder";
  EXPECT_EQ(trashedNow(), std::vector<std::string>{h->root + "/gone"}) << "to the bin, never deleted";
  EXPECT_EQ(readFile(h->root + "/kept/kept.md"), "kept\n");
  EXPECT_EQ(gitConf(h->root + "/kept", "remote \"quorbel\"", "url"), origin + "/ann/kept.git");
  EXPECT_EQ(readFile(h->root + "/theirs/t.md"), "t\n");
  EXPECT_EQ(readFile(other + "/e.md"), "e\n");

  // A process that ended after moving a folder and before pointing its remote at the new name: the
  // next follow mends the remote.
  ASSERT_EQ(call("MOVE", "/api/users/ann/file/me/kept", "kept2", ann)->status, 204);
  fs::rename(h->root + "/kept", h->root + "/kept2");
  follow(h);
  EXPECT_EQ(gitConf(h->root + "/kept2", "remote \"quorbel\"", "url"), origin + "/ann/kept2.git");

  // A token revoked on the cloud: the listing cannot be heard, so nothing is moved or binned.
  ASSERT_EQ(call("DELETE", "/api/users/ann/file/me/later", "", ann)->status, 204);
  auto out = call("POST", "/api/logout", "", ann);
  ASSERT_TRUE(out && out->status / 100 == 2) << (out ? out->body : "no answer");
  follow(h);
  EXPECT_EQ(readFile(h->root + "/later/later.md"), "later\n");
  EXPECT_EQ(trashedNow().size(), 1u);
}

}  // namespace
}  // namespace vasp
