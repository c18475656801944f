// The cloud's repository folders kept by their keepers: writes committed as their last writer, pushes
// taken in through the receiving marker, and renames racing writes and commits.
#include "house/cloud_keep.h"

#include <gmock/gmock.h>

#include <atomic>
#include <set>
#include <shared_mutex>

#include "base/recorder.h"
#include "cloud/accounts.h"
#include "cloud/gate.h"
#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/places.h"
#include "cloud/repos.h"
#include "cloud/start.h"
#include "house/git_files.h"
#include "house/keeper.h"
#include "house/start.h"
#include "house_fixture.h"
#include "store/chat_hooks.h"

namespace vasp {
namespace {

// Each test gets a cloud of its own under a fresh temporary folder, with one repository owned by
// ann in which ben may edit; id is that repository's identity, which stays fixed while its name
// and folder change.
struct cloudKeep : testing::Test {
  // Runs once for the whole suite, so the keepers are started a single time and outlive every
  // test's cloud.
  static void SetUpTestSuite() {
    startKeepers();
    keepCloudRepos("example.com");
  }
  tempFolder dir;
  std::string root = dir / "data";
  std::string id;
  void SetUp() override {
    ASSERT_TRUE(startCloud(root));
    for (auto n : {"ann", "ben"}) ASSERT_TRUE(createAccount(n, std::string(n) + "@example.com"));
    auto made = createBareRepo({"ann", "site"});
    ASSERT_TRUE(made);
    id = *made;
    std::string d = repoDir({"ann", "site"});
    writeFile(d + "/notes.md", "hello\n");
    gitIn(d, {"add", "-A"});
    // The seed commit gives HEAD a history of one, so a single commit made later by the keeper
    // makes commits() return 2.
    gitIn(d, {"commit", "-q", "-m", "first"});
    // ben is listed as an editor so that his write in the first test is expected to be accepted.
    ASSERT_TRUE(writeLines(membersFile({"ann", "site"}), {"ben:edit"}));
  }
  void TearDown() override {
    // The keeper of this test's repository ends once its folder is gone from the index.
    if (auto loc = locByID(id)) (void)deleteRepo(*loc);
  }
  // Sends a PUT for path as caller through the place the repository gives that caller, and returns
  // the recorded status; 404 comes back without any request when no place is given, and callers
  // count anything under 300 as written.
  int put(const std::string& caller, const std::string& path, const std::string& body) {
    auto p = repoPlaceFor(id, caller, "me");
    if (!p) return 404;
    auto r = record("PUT", "/api/repo/" + id + "/file/me/" + path, body);
    r.req.values["key"] = "me";
    servePlace(*r.res, r.req, *p, path);
    // Ending the response settles the status before it is read.
    r.res->end();
    return r.rec->code;
  }
  // Looked up by id on every call, so after a rename it names the folder under its new name.
  std::string folder() { return repoDir(*locByID(id)); }
  // The count from rev-list ends in a newline, which stoi stops at.
  int commits() { return std::stoi(gitIn(folder(), {"rev-list", "--count", "HEAD"})); }
};

TEST_F(cloudKeep, writesAreCommittedOnceAsTheLastWriter) {
  eventsSeen seen(id);
  ASSERT_LT(put("ann", "a.md", "from ann\n"), 300);
  ASSERT_LT(put("ben", "docs/b.md", "from ben\n"), 300);
  // The push event is awaited first, and the commit count is then polled rather than read once.
  ASSERT_TRUE(seen.waitFor("push"));
  ASSERT_TRUE(until([&] { return commits() == 2; }));
  // One commit holds both writes: its author is the later writer, ben, and its subject counts the
  // two files.
  EXPECT_EQ(gitIn(folder(), {"log", "-1", "--format=%an <%ae>|%s"}), "ben <ben@example.com>|Edit 2 files\n");
  EXPECT_EQ(gitIn(folder(), {"show", "--name-only", "--format=", "HEAD"}), "a.md\ndocs/b.md\n");
  EXPECT_EQ(gitIn(folder(), {"status", "--porcelain"}), "");
}

TEST_F(cloudKeep, aReceivedPushWinsOverWhatWasNotCommitted) {
  std::string clone = dir / "clone";
  gitIn(dir.str(), {"clone", "-q", folder(), clone});
  writeFile(clone + "/notes.md", "pushed\n");
  gitIn(clone, {"commit", "-q", "-am", "from a push"});
  std::string pushed = gitIn(clone, {"rev-parse", "HEAD"});
  {
    // Holding the gate as a reader keeps the keeper from committing the draft before the push lands.
    auto gate = repoGate(id);
    std::shared_lock held(*gate);
    ASSERT_LT(put("ann", "draft.md", "not committed\n"), 300);
    gitIn(clone, {"push", "-q", "origin", "main"});
    // The receiving marker is made and attend is called while the gate is still held; the gate is
    // released at the closing brace.
    writeFile(receiving(folder()), "");
    attend(id);
  }
  // The marker disappearing is what shows the push was taken in.
  ASSERT_TRUE(until([&] { return !fs::exists(receiving(folder())); }));
  EXPECT_EQ(gitIn(folder(), {"rev-parse", "HEAD"}), pushed);
  EXPECT_EQ(readFile(folder() + "/notes.md"), "pushed\n");
  // No draft.md and only two commits, the seed and the pushed one, so the write held back by the
  // gate was dropped rather than committed.
  EXPECT_FALSE(fs::exists(folder() + "/draft.md"));
  EXPECT_EQ(commits(), 2);
}

TEST_F(cloudKeep, renamesRacingWritesAndCommitsLeaveOneWholeRepository) {
  // tried is read by this thread while the writer counts it up; landed is only read after the
  // join.
  std::atomic<int> tried{0};
  std::set<std::string> landed;
  std::thread writer([&] {
    for (int i = 0; i < 60; i++) {
      std::string name = "f" + std::to_string(i) + ".md";
      if (put("ann", name, "x\n") < 300) landed.insert(name);
      tried++;
    }
  });
  // Each rename lands among writes in flight, with the keeper committing between them.
  for (int i = 0; i < 6; i++) {
    // The deadline's result is ignored, so a slow writer only delays a rename; rename i waits for
    // 8 × (i + 1) tried writes, so the third waits for 24.
    until([&] { return tried >= (i + 1) * 8; });
    // Looked up again because the previous rename changed the name.
    auto now = locByID(id);
    ASSERT_TRUE(now);
    EXPECT_TRUE(renameRepo("ann", now->name, "r" + std::to_string(i)));
  }
  writer.join();
  std::vector<std::string> folders;
  eachRepo("ann", [&](const std::string& n) { folders.push_back(n); });
  // However the renames and writes interleaved, ann lists exactly one repository, the one the id
  // leads to.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(locByID(id)->name, folders[0]);
  std::vector<std::string> strays;
  // A directory without .git under ann's folder would be a leftover of a rename.
  for (auto& e : fs::directory_iterator(root + "/ann"))
    if (e.is_directory() && !fs::exists(e.path() / ".git")) strays.push_back(e.path().string());
  EXPECT_THAT(strays, testing::IsEmpty());
  EXPECT_FALSE(landed.empty());
  for (auto& f : landed) EXPECT_TRUE(fs::exists(folder() + "/" + f)) << f;
  // Up to 30 seconds for the keeper to commit every landed write.
  ASSERT_TRUE(until([&] { return gitIn(folder(), {"status", "--porcelain"}).empty(); }, 30s));
  // Every file that landed was last committed with ann as its author.
  for (auto& f : landed) EXPECT_EQ(gitIn(folder(), {"log", "--format=%an", "-1", "--", f}), "ann\n") << f;
}

}  // namespace
}  // namespace vasp
