// Reading git state from its files, commit subjects, stamps, and the pull that brings a checkout up
// to its cloud upstream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "house/git_files.h"
#include "house/git_work.h"
#include "house/stamps.h"
#include "house/subject.h"
#include "house_fixture.h"

namespace vasp {
namespace {

using testing::UnorderedElementsAre;

TEST(gitConf, readsSectionsAsGitWritesThem) {
  tempFolder dir;
  // The config spaces the section name oddly, repeats url, spells a second section with a capital
  // R, leaves a trailing space after 1234, and has both id and ID.
  writeFile(dir / ".git/config",
            "[core]\n\tbare = false\n[remote   \"quorbel\"]\n\turl = https://a/b.git\n\turl = second\n"
            "[Remote \"quorbel\"]\n\tfetch = wrong-case\n[quorbel]\n\tid = 1234 \n\tID = upper\n");
  // The expected values show section and key names compared exactly, a trailing space trimmed, and
  // "" for anything not found.
  struct {
    const char *section, *key, *want;
  } cases[] = {
      {"remote \"quorbel\"", "url", "https://a/b.git"},  // inner spaces collapse; the first wins
      {"remote \"quorbel\"", "fetch", ""},               // names compare exactly
      {"quorbel", "id", "1234"},
      {"quorbel", "ID", "upper"},
      {"core", "url", ""},
      {"nothing", "id", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key);
    EXPECT_EQ(gitConf(dir.str(), c.section, c.key), c.want);
  }
}

TEST(gitHead, followsALinkedWorktreeToItsOwnHeadAndSharedConfig) {
  tempFolder top;
  std::string main = top / "main", linked = top / "linked";
  fs::create_directories(main);
  newRepo(main);
  gitIn(main, {"config", "quorbel.id", "the-id"});
  // The linked worktree gets a branch of its own, side, and a .git that is a file rather than a
  // folder.
  gitIn(main, {"worktree", "add", "-q", "-b", "side", linked});

  EXPECT_EQ(gitHead(main), "main");
  EXPECT_EQ(gitHead(linked), "side");
  // The quorbel.id set in main is read back through the worktree, since the two share one config.
  EXPECT_EQ(gitConf(linked, "quorbel", "id"), "the-id");
  // The receiving marker's path lies in the worktree's own git folder, not under linked/.git.
  EXPECT_EQ(receiving(linked), gitDirOf(linked) + "/receiving");
  EXPECT_NE(gitDirOf(linked), linked + "/.git");

  gitIn(main, {"checkout", "-q", "--detach"});
  // A detached HEAD reads as "HEAD", and a folder that does not exist reads as "".
  EXPECT_EQ(gitHead(main), "HEAD");
  EXPECT_EQ(gitHead(top / "nowhere"), "");

  // Refs are looked for under the folder's own .git, which here is a file: none are found.
  auto got = treeStamps(linked);
  ASSERT_TRUE(got.ok);
  for (auto& [path, s] : got.stamps) EXPECT_FALSE(path.starts_with(".git/")) << path;
  // readme.md is the file newRepo commits.
  EXPECT_TRUE(got.stamps.contains("readme.md"));
}

TEST(treeStamps, skipsIgnoredFilesAndWriteTemporariesAndStampsRefs) {
  tempFolder dir;
  newRepo(dir.str());
  writeFile(dir / ".gitignore", "build/\n");
  writeFile(dir / "build/out.o", "o");
  writeFile(dir / "new.md", "new");
  writeFile(dir / "docs/.vasp-put-0a1b2c3d", "half");
  auto got = treeStamps(dir.str());
  ASSERT_TRUE(got.ok);
  std::vector<std::string> paths;
  for (auto& [path, s] : got.stamps) paths.push_back(path);
  // What is ignored (build/) and the .vasp-put- temporary are left out, while HEAD and the branch
  // ref are the only entries from .git.
  EXPECT_THAT(paths, UnorderedElementsAre(".gitignore", "readme.md", "new.md", ".git/HEAD", ".git/refs/heads/main"));
  // The size stamped for HEAD is the length of its single line, 21 bytes.
  EXPECT_EQ(got.stamps[".git/HEAD"].size, int64_t(std::string("ref: refs/heads/main\n").size()));
}

// A keeper's scans (the first one after a start among them) remove what cut writes left behind once
// nobody has written to it for a minute, and leave a write still under way alone.
TEST(treeStamps, removesLeftoversOfCutWritesOlderThanAMinute) {
  tempFolder dir;
  newRepo(dir.str());
  writeFile(dir / "docs/.vasp-put-0a1b2c3d", "cut short");
  writeFile(dir / "docs/.vasp-put-0e0e0e0e", "being written");
  writeFile(dir / ".vasp-put-01010101", "cut short");
  // Moving two temporaries' times two minutes back puts them past the one-minute limit; the third
  // keeps its fresh time and counts as a write still under way.
  for (auto* old : {"docs/.vasp-put-0a1b2c3d", ".vasp-put-01010101"})
    fs::last_write_time(dir / old, fs::last_write_time(dir / old) - std::chrono::minutes(2));
  ASSERT_TRUE(treeStamps(dir.str()).ok);
  EXPECT_FALSE(fs::exists(dir / "docs/.vasp-put-0a1b2c3d"));
  EXPECT_FALSE(fs::exists(dir / ".vasp-put-01010101"));
  EXPECT_TRUE(fs::exists(dir / "docs/.vasp-put-0e0e0e0e"));
}

// Without a .git there are no .git entries, yet write temporaries are still skipped.
TEST(treeStamps, walksAFolderWithoutGit) {
  tempFolder dir;
  writeFile(dir / "notes.md", "n");
  writeFile(dir / "docs/a.txt", "aa");
  writeFile(dir / "docs/.vasp-put-0a1b2c3d", "half");
  auto got = treeStamps(dir.str());
  ASSERT_TRUE(got.ok);
  std::vector<std::string> paths;
  for (auto& [path, s] : got.stamps) paths.push_back(path);
  EXPECT_THAT(paths, UnorderedElementsAre("notes.md", "docs/a.txt"));
  EXPECT_EQ(got.stamps["docs/a.txt"].size, 2);
  writeFile(dir / "docs/a.txt", "changed");
  // Rewriting a.txt from 2 bytes to 7 changes its stamp, so only that path shows in the diff.
  EXPECT_THAT(stampDiff(got.stamps, treeStamps(dir.str()).stamps).paths, UnorderedElementsAre("docs/a.txt"));
}

TEST(stampDiff, listsChangedAddedAndGonePathsAndFlagsGit) {
  // Against old, a is unchanged, b changes in its first field, new is added, gone is removed, and
  // .git/HEAD changes in its second field.
  stamps old{{"a", {1, 1}}, {"b", {1, 1}}, {"gone", {1, 1}}, {".git/HEAD", {1, 1}}};
  stamps now{{"a", {1, 1}}, {"b", {2, 1}}, {"new", {1, 1}}, {".git/HEAD", {1, 2}}};
  auto got = stampDiff(old, now);
  // The .git/HEAD change raises the git flag but is not among the paths.
  EXPECT_THAT(got.paths, UnorderedElementsAre("b", "new", "gone"));
  EXPECT_TRUE(got.git);
  EXPECT_FALSE(stampDiff(now, now).git);
  EXPECT_TRUE(stampDiff(now, now).paths.empty());
}

// Leading spaces go and only the first line is kept; 100 letters are cut to 72; a line of 71
// letters and two two-byte characters is cut to 72 characters, keeping one of them whole; an empty
// first line gives "".
TEST(subjectLine, takesTheFirstLineTrimmedAndCut) {
  struct {
    std::string in, want;
  } cases[] = {
      {"  Fix the header\nmore", "Fix the header"},
      {std::string(100, 'a'), std::string(72, 'a')},
      {std::string(71, 'a') + "\xc3\xa9\xc3\xa9", std::string(71, 'a') + "\xc3\xa9"},  // code points, not bytes
      {"\n", ""},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(subjectLine(c.in), c.want) << c.in;
}

// The cases show the subject naming a single file and counting two or more, saying Remove only
// when every staged change is a removal and Edit otherwise; a rename is named by its new path, and
// nothing staged gives "".
TEST(sealSubject, namesWhatIsStaged) {
  struct {
    const char* name;
    std::function<void(const std::string&)> change;
    const char* want;
  } cases[] = {
      {"nothing", [](const std::string&) {}, ""},
      {"one added", [](const std::string& d) { writeFile(d + "/a.md", "a"); }, "Edit a.md"},
      {"two removed",
       [](const std::string& d) {
         fs::remove(d + "/one.md");
         fs::remove(d + "/two.md");
       },
       "Remove 2 files"},
      {"one removed", [](const std::string& d) { fs::remove(d + "/one.md"); }, "Remove one.md"},
      {"edit and removal",
       [](const std::string& d) {
         writeFile(d + "/one.md", "changed");
         fs::remove(d + "/two.md");
       },
       "Edit 2 files"},
      {"renamed", [](const std::string& d) { fs::rename(d + "/one.md", d + "/é.md"); }, "Edit é.md"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempFolder dir;
    // Without the quorbel remote the folder is not one the app keeps, so nothing commits in it
    // behind the test.
    newRepo(dir.str(), false);
    // Each case starts from the same two committed files, changes them, and stages everything
    // before sealSubject reads what is staged.
    writeFile(dir / "one.md", "one one one one one one\n");
    writeFile(dir / "two.md", "two two two two two two\n");
    gitIn(dir.str(), {"add", "-A"});
    gitIn(dir.str(), {"commit", "-q", "-m", "files"});
    c.change(dir.str());
    gitIn(dir.str(), {"add", "-A"});
    EXPECT_EQ(sealSubject(dir.str()), c.want);
  }
}

TEST(pull, fastForwardsACleanCheckoutAndLeavesADirtyOneAlone) {
  tempFolder top;
  // cloud is a bare repository standing for the upstream; other pushes to it, and mine is a clone
  // that pull brings up to date.
  std::string cloud = top / "cloud.git", mine = top / "mine", other = top / "other";
  fs::create_directories(cloud);
  gitIn(cloud, {"init", "-q", "--bare", "-b", "main"});
  fs::create_directories(other);
  newRepo(other, false);
  ASSERT_TRUE(setRemote({}, other, "quorbel", "/nowhere"));
  ASSERT_TRUE(setRemote({}, other, "quorbel", cloud));  // the second call points it elsewhere
  gitIn(other, {"push", "-q", "quorbel", "main"});
  // Cloning with -o quorbel names the remote quorbel, so mine's upstream reads quorbel/main.
  gitIn(top.str(), {"clone", "-q", "-o", "quorbel", cloud, mine});
  EXPECT_EQ(upstreamOf(mine), "quorbel/main");
  EXPECT_EQ(upstreamOf(top / "nowhere"), "");

  auto pushNew = [&](const std::string& name) {
    writeFile(other + "/" + name, name);
    gitIn(other, {"add", "-A"});
    gitIn(other, {"commit", "-q", "-m", name});
    gitIn(other, {"push", "-q", "quorbel", "main"});
  };
  pushNew("first.md");
  // A clean checkout is fast-forwarded, so first.md appears in it.
  ASSERT_TRUE(pull(mine));
  EXPECT_TRUE(fs::exists(mine + "/first.md"));

  pushNew("second.md");
  // The local edit leaves mine dirty; pull still returns true and fetches, but the checkout stays
  // where it was.
  writeFile(mine + "/readme.md", "local edit\n");
  ASSERT_TRUE(pull(mine));
  EXPECT_FALSE(fs::exists(mine + "/second.md")) << "a dirty checkout was merged into";
  EXPECT_EQ(gitIn(mine, {"rev-parse", "quorbel/main"}), gitIn(other, {"rev-parse", "HEAD"}))
      << "the fetch still happened";
}

}  // namespace
}  // namespace vasp
