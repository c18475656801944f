// Finding programs in folder lists and running the real git in temporary repositories.
#include "base/git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace vasp {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

// Makes a fresh directory under /tmp with mkdtemp and stores its canonical path, with symlinks
// resolved, so that it compares equal to paths git prints; the destructor deletes the whole tree,
// so each test leaves nothing behind.
struct tempFolder {
  fs::path path;
  tempFolder() {
    char name[] = "/tmp/vasp-git-XXXXXX";
    path = fs::canonical(mkdtemp(name));
  }
  ~tempFolder() { fs::remove_all(path); }
  // Gives the child path as a string, so a test can write folder / "tool" wherever a path string
  // is wanted.
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Every file gets the same shell shebang line, so the cases below differ only in their permission
// bits.
void makeFile(const std::string& path, fs::perms mode) {
  std::ofstream(path) << "#!/bin/sh\n";
  fs::permissions(path, mode);
}

// The folders hold a non-executable file, an executable directory named tool, and three executable
// files, so only a regular file with execute permission should count, and the earliest such folder
// in the list wins.
TEST(lookIn, findsTheFirstExecutableRegularFile) {
  tempFolder plain, folder, first, second, relative;
  makeFile(plain / "tool", fs::perms(0644));
  fs::create_directory(folder / "tool");
  fs::permissions(folder / "tool", fs::perms(0755));
  makeFile(first / "tool", fs::perms(0755));
  makeFile(second / "tool", fs::perms(0755));
  makeFile(relative / "tool", fs::perms(0755));
  // A relative folder is named in the list and does hold an executable tool, so a case that
  // returns nothing for it shows that relative entries are skipped.
  std::string rel = fs::relative(relative.path).string();
  ASSERT_FALSE(fs::path(rel).is_absolute());

  auto p = [](const tempFolder& f) { return f.path.string(); };
  // Each case is a colon-separated folder list, a name, and the expected full path, where empty
  // means nothing qualifies. Empty entries and a trailing slash still reach second/tool. A
  // relative folder, an empty name, or a name containing slashes (first/tool relative to "/")
  // yields nothing.
  struct {
    std::string list, name, want;
  } cases[] = {
      {p(plain) + ":" + p(folder) + ":" + p(first) + ":" + p(second), "tool", first / "tool"},
      {"::" + p(second) + "/::" + p(first), "tool", second / "tool"},
      {rel + ":" + p(second), "tool", second / "tool"},
      {rel, "tool", ""},
      {p(plain) + ":" + p(folder), "tool", ""},
      {p(first), "none", ""},
      {p(first), "", ""},
      {"/", fs::relative(first / "tool", "/").string(), ""},
      {"", "tool", ""},
  };
  for (auto& c : cases) {
    // Labels any failure with the list and name of the case that produced it.
    SCOPED_TRACE(c.list + " " + c.name);
    EXPECT_EQ(lookIn(c.list, c.name), c.want);
  }
}

// The git found on PATH by lookIn must be the same one that localGit and gitFound report; the
// whole suite fails here if none is installed.
TEST(gitFound, findsTheGitOnPath) {
  std::string onPath = lookIn(getenv("PATH"), "git");
  ASSERT_FALSE(onPath.empty()) << "these tests need git on PATH";
  EXPECT_EQ(localGit(), onPath);
  EXPECT_EQ(gitFound(), onPath);
  // An empty environment with --version is the smallest run that shows gitEnv really starts git.
  auto version = gitEnv({}, {"--version"});
  ASSERT_TRUE(version) << version.error().text();
  EXPECT_THAT(*version, testing::StartsWith("git version "));
}

TEST(gitEnv, makesAndReadsARepository) {
  tempFolder repo;
  auto made = gitEnv({}, {"init", "-q", repo.path.string()});
  ASSERT_TRUE(made) << made.error().text();
  // gitAt hands back raw standard output, trailing line feed included, while gitSay below gives
  // the trimmed text.
  auto top = gitAt(repo.path, {"rev-parse", "--show-toplevel"});
  ASSERT_TRUE(top) << top.error().text();
  EXPECT_EQ(*top, repo.path.string() + "\n");
  EXPECT_EQ(gitSay(repo.path, {"rev-parse", "--is-inside-work-tree"}), "true");

  // Configuration through the environment is how credentials reach git.
  std::vector<std::string> env = {"GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=vasp.probe", "GIT_CONFIG_VALUE_0=yes"};
  // GIT_CONFIG_COUNT with its KEY_0/VALUE_0 pair makes git see vasp.probe=yes without any config
  // file being written.
  auto probe = gitAtEnv(repo.path, env, {"config", "--get", "vasp.probe"});
  ASSERT_TRUE(probe) << probe.error().text();
  EXPECT_EQ(*probe, "yes\n");
}

TEST(gitEnv, failureIsAnErrorThatKeepsTheEnvironmentOut) {
  tempFolder bare;
  // GIT_CEILING_DIRECTORIES at the parent stops git from climbing above the empty folder into any
  // enclosing repository, so rev-parse must fail with status 128.
  std::vector<std::string> env = {"GIT_CEILING_DIRECTORIES=" + bare.path.parent_path().string(),
                                  "VASP_TOKEN=s3cret-token-value"};
  auto got = gitAtEnv(bare.path, env, {"rev-parse", "HEAD"});
  ASSERT_FALSE(got);
  // The error names the command, its exit status and git's message, but must not contain the
  // environment's token value.
  EXPECT_THAT(got.error().text(),
              HasSubstr("git -C " + bare.path.string() + " rev-parse HEAD: exit status 128: fatal: not a git"));
  EXPECT_THAT(got.error().text(), testing::Not(HasSubstr("s3cret")));
  // On failure gitSay yields an empty string rather than an error.
  EXPECT_EQ(gitSay(bare.path, {"rev-parse", "HEAD"}), "");

  // Some commands exit 1 to answer; gitFull hands that back instead of failing.
  std::ofstream(bare / "a") << "one\n";
  std::ofstream(bare / "b") << "two\n";
  // diff --quiet --no-index exits 1 when the two files differ, and gitFull returns that status as
  // a result, with signal 0, rather than as an error.
  auto differ = gitFull(env, {"-C", bare.path.string(), "diff", "--quiet", "--no-index", "a", "b"});
  ASSERT_TRUE(differ) << differ.error().text();
  EXPECT_EQ(differ->status, 1);
  EXPECT_EQ(differ->signal, 0);
}

// Each hook and the fsmonitor program are the same script, which appends its own path ($0) to the
// ran file, so the file's existence shows whether any of them ran.
TEST(gitEnv, readingNeverRunsTheRepositorysMonitorOrHooks) {
  tempFolder repo;
  std::string ran = repo / "ran";
  std::string script = "#!/bin/sh\necho \"$0\" >> '" + ran + "'\n";
  ASSERT_TRUE(gitEnv({}, {"init", "-q", repo / "r"}));
  std::string dir = repo / "r";
  for (std::string hook : {"post-index-change", "post-checkout"}) {
    std::ofstream(dir + "/.git/hooks/" + hook) << script;
    fs::permissions(dir + "/.git/hooks/" + hook, fs::perms(0755));
  }
  std::ofstream(repo / "monitor") << script;
  fs::permissions(repo / "monitor", fs::perms(0755));
  // core.fsmonitor names a program that git runs while refreshing the index; pointing it at the
  // script makes that run visible.
  ASSERT_TRUE(gitAt(dir, {"config", "core.fsmonitor", repo / "monitor"}));
  std::ofstream(dir + "/a.txt") << "a\n";
  // Passing the identity with -c lets the commit succeed without any global user configuration.
  std::vector<std::string> id = {"-c", "user.name=t", "-c", "user.email=t@example.com"};

  std::vector<std::vector<std::string>> reads = {
      {"status", "--porcelain"}, {"--no-optional-locks", "status", "--porcelain"},
      {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}, {"diff", "--numstat"},
      {"log", "--oneline"}, {"-c", "color.ui=never", "show", "--stat"}};
  // Only the side effect matters here, so each read's result is discarded.
  for (auto& args : reads) (void)gitAt(dir, args);
  EXPECT_FALSE(fs::exists(ran)) << "a read ran a program of the repository";

  // Commands that change the repository keep the user's own set-up: the same programs do run there.
  std::vector<std::string> commit = id;
  commit.insert(commit.end(), {"commit", "-q", "--allow-empty", "-m", "x"});
  ASSERT_TRUE(gitAt(dir, {"add", "-A"}));
  ASSERT_TRUE(gitAt(dir, commit));
  ASSERT_TRUE(gitAt(dir, {"checkout", "-q", "-b", "other"}));
  // The file's whole text is read at once so that both the monitor and the post-checkout hook can
  // be checked for.
  std::ifstream in(ran);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(all, HasSubstr("monitor"));
  EXPECT_THAT(all, HasSubstr("post-checkout"));
}

}  // namespace
}  // namespace vasp
