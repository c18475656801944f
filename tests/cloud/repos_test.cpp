// Repositories on a real data root with real git: names, identities, branches, renames, deletes, and
// the index a restart rebuilds.
#include "cloud/repos.h"

#include <gmock/gmock.h>

#include "cloud/names.h"
#include "cloud/places.h"
#include "cloud/rename_journal.h"
#include "cloud_fixture.h"
#include "store/tree_edit.h"

namespace vasp {
namespace {

TEST(names, refuseWhatCouldLeaveTheRootOrConfuseAFolder) {
  // Each case gives a name and whether it is valid as a repository name and as an account name.
  // Dots, "explore" and names of up to 100 characters pass only as repository names, while 64
  // characters pass both checks. Separators, leading '.' or '-', a trailing '.', '~', ".." and
  // device names such as con or lpt1 fail both.
  struct {
    std::string name;
    bool repo, account;
  } cases[] = {
      {"notes", true, true},        {"a.b", true, false},          {"my-site_2", true, true},
      {"", false, false},           {"..", false, false},          {".hidden", false, false},
      {"a/b", false, false},        {"a\\b", false, false},        {std::string("a\0b", 3), false, false},
      {"a b", false, false},        {"a:b", false, false},         {"a*", false, false},
      {"-rf", false, false},        {"con", false, false},         {"NUL.txt", false, false},
      {"lpt1", false, false},       {"name.", false, false},       {"a~b", false, false},
      {std::string(101, 'x'), false, false}, {std::string(100, 'x'), true, false},
      {std::string(64, 'x'), true, true},    {"explore", true, false}, {"a..b", false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validRepoName(c.name), c.repo);
    EXPECT_EQ(validAccountName(c.name), c.account);
  }
  // A branch suffix is a single non-empty '@' part that does not start with '-'.
  EXPECT_TRUE(validRepoName("site@dev"));
  EXPECT_FALSE(validRepoName("site@"));
  EXPECT_FALSE(validRepoName("site@-f"));
  EXPECT_FALSE(validRepoName("site@a@b"));
}

struct repos : cloudTest {};

TEST_F(repos, aNewRepositoryHasAnIdentityInItsGitConfigurationAndTheIndex) {
  account("ann");
  std::string id = repo("ann", "site");
  // The identity is a version-4 UUID: 36 characters, dashes at 8, 13, 18 and 23, '4' at 14, and
  // one of 8, 9, a or b at 19.
  ASSERT_EQ(id.size(), 36u);
  for (size_t at : {8, 13, 18, 23}) EXPECT_EQ(id[at], '-');
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  // The identity lives in the git config. updateInstead lets a push to the checked-out branch
  // update the working folder, which is standard git behaviour.
  EXPECT_EQ(gitIn(repoDir({"ann", "site"}), {"config", "quorbel.id"}), id + "\n");
  EXPECT_EQ(gitIn(repoDir({"ann", "site"}), {"config", "receive.denyCurrentBranch"}), "updateInstead\n");
  EXPECT_EQ(locByID(id), (repoLoc{"ann", "site"}));
  EXPECT_EQ(idByLoc("ann", "site"), id);
  // "@main" names the head branch, so it resolves to the plain identity.
  EXPECT_EQ(idByLoc("ann", "site@main"), id);
  EXPECT_EQ(headBranch({"ann", "site"}), "main");
}

TEST_F(repos, creationRefusesTakenAndBadNamesAndLeavesNothing) {
  account("ann");
  repo("ann", "site");
  EXPECT_EQ(createBareRepo({"ann", "site"}).error(), repoExistsErr());
  // The same name in a different case is taken. Only one folder exists where case is ignored.
  EXPECT_EQ(createBareRepo({"ann", "Site"}).error(), repoExistsErr());  // one folder where case is ignored
  // Each of these is refused as invalid, including a branch-style name like "x@y" given for a new
  // repository.
  for (std::string bad : std::vector<std::string>{"..", "../ben", "a/b", ".git", "con", std::string(200, 'x'), "x@y"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(createBareRepo({"ann", bad}).error(), invalidName());
  }
  EXPECT_EQ(createBareRepo({"..", "x"}).error(), invalidName());
  std::vector<std::string> folders;
  eachRepo("ann", [&](const std::string& n) { folders.push_back(n); });
  EXPECT_THAT(folders, testing::ElementsAre("site"));
  // A refused account name leaves no folder behind under the root.
  EXPECT_FALSE(fs::exists(root + "/x"));
}

TEST_F(repos, aGivenIdentityIsKeptAndOneInUseIsRefused) {
  account("ann");
  std::string given = "0f0e0d0c-0b0a-4908-8706-050403020100";
  // A well-formed identity that is given is kept. Reusing it, or giving a malformed one, fails
  // with invalidName.
  ASSERT_EQ(createBareRepo({"ann", "one"}, given), given);
  EXPECT_EQ(createBareRepo({"ann", "two"}, given).error(), invalidName());
  EXPECT_EQ(createBareRepo({"ann", "three"}, "not-an-id").error(), invalidName());
}

TEST_F(repos, branchFoldersAreWorktreesAndDeletingOneLeavesTheRest) {
  account("ann");
  std::string id = repo("ann", "site");
  // Each branch is a git worktree in a folder named "<repo>@<branch>", holding that branch's
  // files.
  ASSERT_TRUE(addBranch({"ann", "site@dev"}));
  ASSERT_TRUE(addBranch({"ann", "site@test"}));
  EXPECT_EQ(readFile(repoDir({"ann", "site@dev"}) + "/notes.md"), "hello\n");
  EXPECT_EQ(gitIn(repoDir({"ann", "site@dev"}), {"rev-parse", "--abbrev-ref", "HEAD"}), "dev\n");
  // A branch's identity is the repository identity plus "@branch".
  EXPECT_EQ(idByLoc("ann", "site@dev"), id + "@dev");
  EXPECT_EQ(locByID(id + "@dev"), (repoLoc{"ann", "site@dev"}));
  EXPECT_FALSE(locByID(id + "@nope"));
  // A branch of a repository that does not exist fails with noSuchPath.
  EXPECT_EQ(addBranch({"ann", "none@dev"}).error(), noSuchPath());

  // Deleting a branch folder also deletes the git branch, and leaves the other branches and the
  // head in place.
  ASSERT_TRUE(deleteRepo({"ann", "site@dev"}));
  EXPECT_FALSE(repoExists({"ann", "site@dev"}));
  EXPECT_TRUE(repoExists({"ann", "site@test"}));
  EXPECT_TRUE(repoExists({"ann", "site"}));
  EXPECT_EQ(gitIn(repoDir({"ann", "site"}), {"branch", "--list", "dev"}), "");
  // Deleting the head repository removes its branch folders and its index entry. A second delete
  // fails with noSuchPath.
  ASSERT_TRUE(deleteRepo({"ann", "site"}));
  EXPECT_FALSE(fs::exists(repoDir({"ann", "site@test"})));
  EXPECT_FALSE(fs::exists(repoDir({"ann", "site"})));
  EXPECT_FALSE(locByID(id));
  EXPECT_EQ(deleteRepo({"ann", "site"}).error(), noSuchPath());
}

TEST_F(repos, renamingKeepsTheIdentityAndMovesEveryBranchFolder) {
  account("ann");
  std::string id = repo("ann", "a");
  repo("ann", "b");
  ASSERT_TRUE(addBranch({"ann", "a@dev"}));

  // A taken name, a case-only clash and a path are all refused, and the identity stays where it
  // was.
  EXPECT_EQ(renameRepo("ann", "a", "b").error(), repoExistsErr());
  EXPECT_EQ(renameRepo("ann", "a", "B").error(), repoExistsErr());
  EXPECT_EQ(renameRepo("ann", "a", "../x").error(), invalidName());
  EXPECT_EQ(locByID(id), (repoLoc{"ann", "a"}));
  EXPECT_TRUE(repoExists({"ann", "b"}));

  // After the rename, the identity and the branch identities resolve to the new name, and the old
  // folders are gone.
  ASSERT_TRUE(renameRepo("ann", "a", "c"));
  EXPECT_EQ(locByID(id), (repoLoc{"ann", "c"}));
  EXPECT_EQ(locByID(id + "@dev"), (repoLoc{"ann", "c@dev"}));
  EXPECT_FALSE(fs::exists(repoDir({"ann", "a"})));
  EXPECT_FALSE(fs::exists(repoDir({"ann", "a@dev"})));
  // The moved branch folder still works as a worktree of the moved repository.
  writeFile(repoDir({"ann", "c@dev"}) + "/more.md", "x\n");
  // A commit made in the moved branch folder lands on the moved repository's dev branch.
  gitIn(repoDir({"ann", "c@dev"}), {"add", "more.md"});
  gitIn(repoDir({"ann", "c@dev"}), {"commit", "-q", "-m", "more"});
  EXPECT_EQ(gitIn(repoDir({"ann", "c"}), {"log", "-1", "--format=%s", "dev"}), "more\n");
  EXPECT_EQ(renameRepo("ann", "nope", "d").error(), noSuchPath());
}

TEST_F(repos, movingTheHeadGivesTheOldHeadAFolderOfItsOwn) {
  account("ann");
  repo("ann", "site");
  ASSERT_TRUE(addBranch({"ann", "site@dev"}));
  writeFile(repoDir({"ann", "site@dev"}) + "/dev.md", "dev\n");
  gitIn(repoDir({"ann", "site@dev"}), {"add", "dev.md"});
  gitIn(repoDir({"ann", "site@dev"}), {"commit", "-q", "-m", "dev"});

  // Moving the head to dev puts dev's files in the head folder and removes the site@dev folder.
  // The old head gets a site@main folder without dev's files.
  ASSERT_TRUE(moveHead({"ann", "site"}, "dev"));
  EXPECT_EQ(headBranch({"ann", "site"}), "dev");
  EXPECT_TRUE(fs::exists(repoDir({"ann", "site"}) + "/dev.md"));
  EXPECT_FALSE(fs::exists(repoDir({"ann", "site@dev"})));
  EXPECT_TRUE(repoExists({"ann", "site@main"}));
  EXPECT_FALSE(fs::exists(repoDir({"ann", "site@main"}) + "/dev.md"));
  EXPECT_EQ(moveHead({"ann", "site"}, "nope").error(), noSuchPath());
}

TEST_F(repos, branchFoldersFollowTheBranchesAPushLeaves) {
  account("ann");
  repo("ann", "site");
  std::string main = repoDir({"ann", "site"});
  // Branches made directly with git, as a push would make them, get folders only when syncBranches
  // runs. A deleted branch loses its folder the same way.
  gitIn(main, {"branch", "feature"});
  gitIn(main, {"branch", "other"});
  syncBranches({"ann", "site"});
  EXPECT_TRUE(repoExists({"ann", "site@feature"}));
  EXPECT_TRUE(repoExists({"ann", "site@other"}));
  gitIn(main, {"update-ref", "-d", "refs/heads/feature"});
  syncBranches({"ann", "site"});
  EXPECT_FALSE(fs::exists(repoDir({"ann", "site@feature"})));
  EXPECT_TRUE(repoExists({"ann", "site@other"}));
  // A push that deleted the head branch: the first other branch becomes the head.
  gitIn(main, {"update-ref", "-d", "refs/heads/main"});
  syncBranches({"ann", "site"});
  // The old branch folder of "other" is gone, and the head folder holds that branch's files.
  EXPECT_EQ(headBranch({"ann", "site"}), "other");
  EXPECT_FALSE(fs::exists(repoDir({"ann", "site@other"})));
  EXPECT_EQ(readFile(main + "/notes.md"), "hello\n");
}

TEST_F(repos, headBranchOfARepositoryWithoutHeadIsMain) {
  account("ann");
  repo("ann", "site");
  // With HEAD removed, headBranch falls back to "main".
  fs::remove(repoPath({"ann", "site"}) + "/HEAD");
  EXPECT_EQ(headBranch({"ann", "site"}), "main");
}

TEST_F(repos, aRestartResolvesEveryRepositoryItResolvedBefore) {
  account("ann");
  account("ben");
  std::string a = repo("ann", "a"), b = repo("ben", "b"), c = repo("ann", "c");
  ASSERT_TRUE(addBranch({"ann", "a@dev"}));
  ASSERT_TRUE(renameRepo("ann", "c", "renamed"));
  // The URLs are taken before the restart so the test can check they resolve the same way
  // afterwards.
  std::string urlA = placeURL("@ann/a@dev", "me"), urlC = placeURL("ann/renamed", "me");

  // A crash between moving a head folder and its branch folders: the rename's note is still there.
  ASSERT_TRUE(noteRename("ann", "a", "moved"));
  // The head folder is moved by hand after the rename note, and its branch folder is left behind.
  // startCloud finishes the rename, moving a@dev to moved@dev as a working worktree.
  fs::rename(repoDir({"ann", "a"}), repoDir({"ann", "moved"}));

  ASSERT_TRUE(startCloud(root));
  EXPECT_EQ(locByID(a), (repoLoc{"ann", "moved"}));
  EXPECT_EQ(locByID(a + "@dev"), (repoLoc{"ann", "moved@dev"}));
  EXPECT_EQ(gitIn(repoDir({"ann", "moved@dev"}), {"rev-parse", "--abbrev-ref", "HEAD"}), "dev\n");
  EXPECT_EQ(locByID(b), (repoLoc{"ben", "b"}));
  EXPECT_EQ(locByID(c), (repoLoc{"ann", "renamed"}));
  EXPECT_EQ(placeURL("@ann/moved@dev", "me"), urlA);
  EXPECT_EQ(placeURL("ann/renamed", "me"), urlC);
  // The finished rename's note file is removed.
  EXPECT_FALSE(fs::exists(root + "/ann/.rename-a"));
}

TEST_F(repos, aFolderCopiedByHandGetsAnIdentityOfItsOwn) {
  account("ann");
  std::string id = repo("ann", "a");
  // The copy carries the same identity in its git config. After the restart exactly one of the two
  // keeps the old identity, but the test does not fix which.
  fs::copy(repoDir({"ann", "a"}), repoDir({"ann", "copy"}), fs::copy_options::recursive);
  ASSERT_TRUE(startCloud(root));
  auto copy = idByLoc("ann", "copy"), original = idByLoc("ann", "a");
  ASSERT_TRUE(copy && original);
  EXPECT_NE(*copy, *original);
  EXPECT_TRUE(*copy == id || *original == id);
  EXPECT_TRUE(isIdentity(*copy));
  EXPECT_EQ(readRepoID(repoDir({"ann", "copy"})), *copy);
  EXPECT_EQ(locByID(*copy), (repoLoc{"ann", "copy"}));
}

TEST_F(repos, listingsShowHeadFoldersNewestFirstAndExploreOnlyPublicOnes) {
  account("ann");
  std::string a = repo("ann", "old"), b = repo("ann", "new");
  ASSERT_TRUE(addBranch({"ann", "new@dev"}));
  // "old" is made an hour older, so the newest-first listing puts "new" first.
  fs::last_write_time(repoDir({"ann", "old"}), fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto rows = listReposIn("ann", nullptr);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "new");
  // A row's key names the head branch, and the dev branch folder does not get a row of its own.
  EXPECT_EQ(rows[0].key, "ann/new@main");
  EXPECT_EQ(rows[0].id, b);
  EXPECT_TRUE(rows[0].dir);
  EXPECT_EQ(rows[1].name, "old");
  // Nothing is public until a "*:view" line is added. After that only that repository shows in
  // explore.
  EXPECT_TRUE(listPublicRepos("").empty());
  member({"ann", "old"}, "*:view");
  rows = listPublicRepos("");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, a);
}

}  // namespace
}  // namespace vasp
