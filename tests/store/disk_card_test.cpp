// A folder's card from real git repositories: cloud address, branches, upstream, identity, and
// switching branches through the store.
#include "store/disk_card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/disk_store.h"
#include "store_fixture.h"

namespace vasp {
namespace {

using testing::ElementsAre;

// cloudPair is a repository playing the cloud copy and a checkout of it whose quorbel remote is it.
struct cloudPair {
  tempFolder top;
  std::string cloud = top / "cloud", here = top / "notes";
  cloudPair() {
    gitIn(top.str(), {"init", "-q", "-b", "main", cloud});
    writeFile(cloud + "/a.md", "a");
    gitIn(cloud, {"add", "a.md"});
    gitIn(cloud, {"commit", "-qm", "a"});
    gitIn(cloud, {"branch", "dev"});
    gitIn(top.str(), {"init", "-q", "-b", "main", here});
    gitIn(here, {"remote", "add", "quorbel", cloud});
    gitIn(here, {"fetch", "-q", "quorbel"});
    gitIn(here, {"checkout", "-q", "-b", "main", "--track", "quorbel/main"});
    gitIn(here, {"branch", "draft"});
    gitIn(here, {"config", "quorbel.id", "id-1"});
  }
};

std::vector<std::string> rowText(const std::vector<treeEntry>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(toJSON(r));
  return out;
}

TEST(diskCard, addressComesFromTheCloudRemoteOrTheHouseOrTheFolderName) {
  cloudPair p;
  freshHooks fresh;
  hooks().cloudBase = [] { return std::string("https://cloud.example/"); };
  struct {
    std::string remote;
    std::string house;
    std::string owner, name;
  } cases[] = {
      {"https://cloud.example/al/plans.git", "", "al", "plans"},
      {"https://cloud.example/al/plans", "bo", "al", "plans"},
      {"https://elsewhere.example/al/plans.git", "", "", "notes"},
      {"https://cloud.example/al", "bo", "bo", "notes"},
      {"https://cloud.example//plans", "", "", "notes"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.remote);
    gitIn(p.here, {"remote", "set-url", "quorbel", c.remote});
    hooks().houseOwner = [&](const std::string&) { return c.house; };
    auto got = addressAt(p.here);
    EXPECT_EQ(got.owner, c.owner);
    EXPECT_EQ(got.name, c.name);
  }
}

TEST(diskCard, listsEachBranchOnceAndMarksThoseOnlyHere) {
  cloudPair p;
  gitIn(p.here, {"branch", "x@y"});
  EXPECT_THAT(rowText(localBranches(p.here, "al", "notes")),
              ElementsAre("{\"name\":\"draft\",\"key\":\"al/notes@draft\",\"dir\":false,\"size\":0,"
                          "\"branch\":\"draft\",\"local\":true}\n",
                          "{\"name\":\"main\",\"key\":\"al/notes@main\",\"dir\":false,\"size\":0,\"branch\":\"main\"}\n",
                          "{\"name\":\"dev\",\"key\":\"al/notes@dev\",\"dir\":false,\"size\":0,\"branch\":\"dev\"}\n"));
  EXPECT_TRUE(localBranches(p.top / "nothing", "al", "notes").empty());
}

TEST(diskCard, theCardOfACheckout) {
  cloudPair p;
  freshHooks fresh;
  hooks().cloudBase = [] { return std::string("https://cloud.example"); };
  gitIn(p.here, {"remote", "set-url", "quorbel", "https://cloud.example/al/notes.git"});
  gitIn(p.here, {"remote", "add", "origin", "https://mirror.example/notes.git"});
  diskStore s(p.here, "k");
  auto card = s.self("");
  EXPECT_EQ(card.key, "al/notes@main");
  EXPECT_EQ(card.owner, "al");
  EXPECT_EQ(card.name, "notes");
  EXPECT_EQ(card.disk, p.here);
  EXPECT_EQ(card.id, "id-1");
  EXPECT_EQ(card.role, "own");
  EXPECT_EQ(card.branch, "main");
  EXPECT_EQ(card.branches.size(), 3u);
  // main tracks quorbel, so its upstream URL is quorbel's.
  EXPECT_EQ(card.home, "https://cloud.example/al/notes.git");
  gitIn(p.here, {"checkout", "-q", "draft"});
  EXPECT_EQ(s.self("").home, "https://mirror.example/notes.git");

  hooks().houseRole = [](const std::string&) -> std::optional<std::string> { return "view"; };
  EXPECT_EQ(s.self("").role, "view");
}

TEST(diskCard, remoteCredentialsNeverShow) {
  cloudPair p;
  freshHooks fresh;
  hooks().cloudBase = [] { return std::string("https://cloud.example"); };
  gitIn(p.here, {"remote", "set-url", "quorbel", "https://al:TOKEN@cloud.example/al/notes.git"});
  gitIn(p.here, {"remote", "add", "origin", "https://x-access-token:ghp_SECRET@mirror.example/notes.git"});
  diskStore s(p.here, "k");
  auto card = s.self("");
  EXPECT_EQ(card.home, "https://cloud.example/al/notes.git");
  EXPECT_EQ(card.key, "al/notes@main") << "a remote with credentials still names its place";
  gitIn(p.here, {"checkout", "-q", "draft"});
  EXPECT_EQ(s.self("").home, "https://mirror.example/notes.git");

  struct {
    std::string url, want;
  } cases[] = {
      {"https://user:TOKEN@host/r.git", "https://host/r.git"},
      {"https://TOKEN@host:8443/r.git", "https://host:8443/r.git"},
      {"https://user:p@ss@host/r", "https://host/r"},
      {"ssh://git@host/r.git", "ssh://host/r.git"},
      {"https://host/team@x/r.git", "https://host/team@x/r.git"},
      {"https://host?u=a@b", "https://host?u=a@b"},
      {"git@host:r.git", "git@host:r.git"},
      {"/srv/git/r.git", "/srv/git/r.git"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(withoutUser(c.url), c.want) << c.url;
}

TEST(diskCard, aFolderOfNobodyIsKeyedByItsName) {
  tempFolder top;
  freshHooks fresh;
  diskStore s(top / "loose", "k");
  fs::create_directories(top / "loose");
  auto card = s.self("");
  EXPECT_EQ(toJSON(card), "{\"key\":\"loose\",\"name\":\"loose\",\"disk\":\"" + top / "loose" + "\",\"role\":\"own\"}\n");
}

TEST(diskStore, headSwitchesBranchesAndTellsTheCloudCopy) {
  cloudPair p;
  freshHooks fresh;
  std::vector<std::string> sent;
  hooks().cloudDo = [&](const std::string& root, std::string_view method, std::string_view path,
                        std::string_view body, const headers&) {
    sent.push_back(root + " " + std::string(method) + " " + std::string(path) + " " + std::string(body));
    return cloudReply{204, ""};
  };
  diskStore s(p.here, "k");
  ASSERT_TRUE(s.head("draft").has_value());
  EXPECT_EQ(gitSay(p.here, {"rev-parse", "--abbrev-ref", "HEAD"}), "draft");
  // dev exists only on the remote: it is made, tracking it.
  ASSERT_TRUE(s.head("dev").has_value());
  EXPECT_EQ(gitSay(p.here, {"rev-parse", "--abbrev-ref", "dev@{u}"}), "quorbel/dev");
  EXPECT_THAT(sent, ElementsAre(p.here + " PUT .vasp/branch draft", p.here + " PUT .vasp/branch dev"));

  for (auto branch : {"nowhere", "", "-f", "--orphan=x"}) {
    SCOPED_TRACE(branch);
    auto switched = s.head(branch);
    ASSERT_FALSE(switched.has_value());
    EXPECT_EQ(switched.error(), noSuchPath());
  }
  EXPECT_EQ(gitSay(p.here, {"rev-parse", "--abbrev-ref", "HEAD"}), "dev");
  EXPECT_EQ(sent.size(), 2u);
}

TEST(diskStore, gitRunsInTheFolder) {
  cloudPair p;
  diskStore s(p.here, "k");
  auto out = s.git({"rev-parse", "--abbrev-ref", "HEAD"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "main\n");
  EXPECT_FALSE(s.git({"no-such-command"}).has_value());
}

}  // namespace
}  // namespace vasp
