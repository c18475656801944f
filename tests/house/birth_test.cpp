// Births against a real cloud: a new folder of a house becomes a repository of the account and is
// pushed; a name the account has already is joined; a birth the cloud cuts short, or a push the cloud
// refuses, leaves the folder whole and unlinked, and the next adopt finishes it.
#include <sys/stat.h>

#include "house/cloud_link.h"
#include "house/git_files.h"
#include "tests/house/cloud_house.h"
#include "tests/house/house_fixture.h"

namespace vasp {
namespace {

std::string remoteURL(const std::string& dir) { return gitConf(dir, "remote \"quorbel\"", "url"); }

TEST_F(cloudHouse, aNewFolderIsBornOnTheCloudAndANameTakenThereIsJoined) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  std::string notes = makeRepo("ann", "notes", ann);  // the account has an empty "notes" already
  ASSERT_FALSE(notes.empty());
  eventsSeen seen(h->key);

  struct {
    std::string name;
    bool taken;
  } cases[] = {{"plan", false}, {"notes", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = h->root + "/" + c.name;
    writeFile(dir + "/readme.md", "# " + c.name + "\n");
    birthRoot(h, dir);
    EXPECT_FALSE(birthingAt(dir)) << "the claim is released";
    EXPECT_EQ(remoteURL(dir), origin + "/ann/" + c.name + ".git");
    std::string id = gitConf(dir, "quorbel", "id");
    EXPECT_EQ(id, gitConf((data / "ann" / c.name).string(), "quorbel", "id")) << "one identity here and there";
    if (c.taken) {
      EXPECT_EQ(id, notes);
    }
    EXPECT_TRUE(waitFor([&] { return run::slurp(data / "ann" / c.name / "readme.md") == "# " + c.name + "\n"; }));
    EXPECT_EQ(say(dir, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "quorbel/main");
    // git knows nobody on this machine, so the first commit is the account's.
    EXPECT_EQ(say(dir, {"log", "-1", "--format=%an %s"}), "ann Initial commit");
    EXPECT_TRUE(seen.waitFor("tree"));
    bool told = false;
    for (auto& ev : seen.ofType("tree"))
      if (pathsOf(ev) == std::vector<std::string>{c.name}) told = true;
    EXPECT_TRUE(told);
  }
}

TEST_F(cloudHouse, aBirthCutShortByTheCloudStoppingIsFinishedByTheNextAdopt) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  std::string dir = h->root + "/draft";
  writeFile(dir + "/a.md", "first draft\n");
  ASSERT_EQ(git(dir, {"init", "-q", "-b", "main"}), 0);
  // The cloud stops once the repository is made, just before the push: the hook holds the push until
  // the test has stopped it.
  fs::path mark = top.path / "mark";
  fs::create_directories(mark);
  run::spill(fs::path(dir) / ".git/hooks/pre-push",
             "#!/bin/sh\ntouch '" + (mark / "stopping").string() + "'\nwhile [ ! -e '" + (mark / "go").string() +
                 "' ]; do sleep 0.05; done\n");
  ::chmod((dir + "/.git/hooks/pre-push").c_str(), 0755);
  std::thread birth([&] { birthRoot(h, dir); });
  bool stopping = waitFor([&] { return fs::exists(mark / "stopping"); }, 30s);
  stopCloud();
  run::spill(mark / "go", "");
  birth.join();
  ASSERT_TRUE(stopping);

  EXPECT_TRUE(fs::exists(data / "ann/draft/.git")) << "the repository was made";
  EXPECT_EQ(remoteURL(dir), "") << "never left half-linked";
  EXPECT_EQ(run::slurp(fs::path(dir) / "a.md"), "first draft\n");
  EXPECT_FALSE(birthingAt(dir));

  startCloud();
  fs::remove(fs::path(dir) / ".git/hooks/pre-push");
  adopt(h);
  EXPECT_TRUE(waitFor([&] { return run::slurp(data / "ann/draft/a.md") == "first draft\n"; }, 30s));
  EXPECT_TRUE(waitFor([&] { return !birthingAt(dir) && remoteURL(dir) == origin + "/ann/draft.git"; }));
  EXPECT_EQ(gitConf(dir, "quorbel", "id"), gitConf((data / "ann/draft").string(), "quorbel", "id"));
}

TEST_F(cloudHouse, aPushTheCloudRefusesLosesNothingAndTheNextAdoptPushesAgain) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  std::string id = makeRepo("ann", "log", ann);
  seed("ann", "log", ann, {{"cloud.md", "from the cloud\n"}});  // the cloud moved on
  std::string dir = h->root + "/log";
  writeFile(dir + "/local.md", "from here\n");
  birthRoot(h, dir);

  EXPECT_EQ(remoteURL(dir), "") << "an unpushed folder counts as unborn";
  EXPECT_EQ(gitConf(dir, "quorbel", "id"), id) << "it joined the repository of its name";
  EXPECT_EQ(run::slurp(fs::path(dir) / "local.md"), "from here\n");
  EXPECT_EQ(say(dir, {"log", "--format=%s"}), "Initial commit");
  EXPECT_EQ(say(dir, {"status", "--porcelain"}), "");
  EXPECT_FALSE(fs::exists(data / "ann/log/local.md"));

  // Once the person brings the cloud's history in, the next trigger pushes.
  ASSERT_EQ(git(dir, {"pull", "-q", "--no-rebase", "--allow-unrelated-histories", origin + "/ann/log.git", "main"},
                "ann", ann),
            0);
  adopt(h);
  EXPECT_TRUE(waitFor([&] { return run::slurp(data / "ann/log/local.md") == "from here\n"; }, 30s));
  EXPECT_TRUE(waitFor([&] { return !birthingAt(dir) && remoteURL(dir) == origin + "/ann/log.git"; }));
  EXPECT_EQ(run::slurp(data / "ann/log/cloud.md"), "from the cloud\n");
}

TEST_F(cloudHouse, aFolderIsNotBornTwiceAtOnceNorWithoutAToken) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  std::string dir = h->root + "/busy";
  writeFile(dir + "/a.md", "a\n");
  ASSERT_FALSE(claimed(dir));
  birthRoot(h, dir);  // someone else holds the claim: nothing happens
  EXPECT_FALSE(fs::exists(dir + "/.git"));
  EXPECT_TRUE(birthingAt(dir));
  released(dir);

  // Without a token the folder is made a repository, and nothing is asked of the cloud.
  auto tokenless = std::make_shared<house>();
  tokenless->root = h->root;
  tokenless->key = h->key;
  tokenless->owner = "ann";
  birthRoot(tokenless, dir);
  EXPECT_EQ(say(dir, {"log", "--format=%s"}), "Initial commit");
  EXPECT_EQ(gitConf(dir, "quorbel", "id"), "");
  EXPECT_FALSE(fs::exists(data / "ann/busy"));
}

}  // namespace
}  // namespace vasp
