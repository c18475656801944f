// A served repository's own git folder stays out of reach, whatever links in the folder lead to it,
// and the git the server runs for a listing never runs a program the repository's configuration names.
#include <archive.h>
#include <archive_entry.h>

#include <set>

#include "tests/sidecar/place_fixture.h"

using namespace place;

namespace {

// tree lists every path below a git folder with its bytes (folders as "/"), links not followed; the
// object store, index and logs are left out, since the server's own git work adds to them.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    auto rel = fs::relative(e.path(), dir).string();
    if (rel.starts_with("objects") || rel.starts_with("index") || rel.starts_with("logs")) continue;
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "/";
    else out[rel] = slurp(e.path());
  }
  return out;
}

std::set<std::string> zipNames(const std::string& data) {
  std::set<std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, data.data(), data.size()), ARCHIVE_OK);
  archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) out.insert(archive_entry_pathname(e));
  archive_read_free(a);
  return out;
}

class GitLinks : public ::testing::TestWithParam<proto> {};

TEST_P(GitLinks, noMethodReachesGitThroughAnyLink) {
  proto p = GetParam();
  folder f({{"a.txt", "mine\n"}, {"inner/x.txt", "x\n"}});
  sh(f.dir / "inner", "git init -q");
  fs::create_symlink(".git", f.dir / "g");                            // folder, relative
  fs::create_symlink(".git/config", f.dir / "c");                     // file
  fs::create_directories(f.dir / "sub");
  fs::create_symlink("../g", f.dir / "sub/up");                       // through another link
  fs::create_symlink("inner/.git", f.dir / "n");                      // a nested repository's
  fs::create_symlink((f.dir / ".git").string(), f.dir / "abs");       // absolute
  auto before = tree(f.dir / ".git");
  auto innerBefore = tree(f.dir / "inner/.git");

  struct {
    const char* method;
    std::string path, head;
    std::optional<std::string> body;
  } cases[] = {
      {"GET", "/g/config", "", {}},         {"HEAD", "/g/config", "", {}},
      {"GET", "/c", "", {}},                {"GET", "/sub/up/config", "", {}},
      {"GET", "/n/config", "", {}},         {"GET", "/abs/config", "", {}},
      {"GET", "/g/", "Accept: application/json", {}},
      {"GET", "/sub/up/", "Accept: application/json", {}},
      {"GET", "/g/HEAD", "Accept: application/json", {}},
      {"GET", "/g/?zip", "", {}},           {"GET", "/n/?zip", "", {}},
      {"PUT", "/g/config", "", "[core]\n\tfsmonitor = /bin/false\n"},
      {"PUT", "/sub/up/hooks/post-index-change", "", "#!/bin/sh\n"},
      {"PUT", "/n/config", "", "x"},        {"PUT", "/abs/config", "", "x"},
      {"PUT", "/g/made/", "", ""},
      {"DELETE", "/g/config", "", {}},      {"DELETE", "/sub/up/HEAD", "", {}},
      {"MOVE", "/g/config", "", "stolen"},  {"MOVE", "/a.txt", "", "g/hooks/pre-commit"},
      {"MOVE", "/a.txt", "", "sub/up/a.txt"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + (c.body ? " <- " + *c.body : ""));
    auto a = f.go(p, c.method, c.path, c.head, c.body);
    // A link leading out of the folder (abs is absolute) is refused as a write that could not be kept.
    EXPECT_TRUE(a.status == 404 || a.status == 400 || a.status == 409 || (a.status == 500 && c.path.starts_with("/abs")))
        << a.status << " " << a.body;
    EXPECT_EQ(a.body.find("[core]"), std::string::npos);
    EXPECT_EQ(a.body.find("refs/heads"), std::string::npos);
  }
  EXPECT_EQ(tree(f.dir / ".git"), before);
  EXPECT_EQ(tree(f.dir / "inner/.git"), innerBefore);
  EXPECT_EQ(slurp(f.dir / "a.txt"), "mine\n");
  EXPECT_FALSE(fs::exists(f.dir / "stolen"));

  // The links themselves are rows like any other, and a zip of the whole folder holds nothing of git.
  auto rows = names(f.go(p, "GET", "/", "Accept: application/json").body);
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()),
            (std::set<std::string>{"a.txt", "abs", "c", "g", "inner", "n", "sub"}));
  auto zip = f.go(p, "GET", "/?zip");
  ASSERT_EQ(zip.status, 200);
  EXPECT_EQ(zipNames(zip.body), (std::set<std::string>{"a.txt", "inner/x.txt"}));

  // Removing a link takes the link, never what it leads to.
  EXPECT_EQ(f.go(p, "DELETE", "/g").status, 204);
  EXPECT_FALSE(fs::is_symlink(f.dir / "g"));
  EXPECT_EQ(tree(f.dir / ".git"), before);
}

INSTANTIATE_TEST_SUITE_P(Place, GitLinks, ::testing::Values(h1, h2), protoName);

TEST(GitReads, aListingNeverRunsTheRepositorysMonitorOrHooks) {
  folder f({{"a.txt", "a\n"}, {"docs/b.md", "b\n"}});
  fs::path ran = f.top.path / "ran";
  std::string script = "#!/bin/sh\necho \"$0 $*\" >> '" + ran.string() + "'\n";
  spill(f.top.path / "monitor", script);
  fs::permissions(f.top.path / "monitor", fs::perms::owner_all);
  for (const char* hook : {"post-index-change", "reference-transaction", "post-checkout"}) {
    spill(f.dir / ".git/hooks" / hook, script);
    fs::permissions(f.dir / ".git/hooks" / hook, fs::perms::owner_all);
  }
  sh(f.dir, "git config core.fsmonitor '" + (f.top.path / "monitor").string() + "'");
  // The program does run when git is asked plainly, so its silence below is the server's doing.
  sh(f.dir, "git status --porcelain");
  ASSERT_TRUE(fs::exists(ran));
  fs::remove(ran);

  spill(f.dir / "docs/b.md", "changed\n");
  auto seen = streamUntil(
      shared().port, h1, f.at + "/",
      [](const std::string& text) { return text.find("\"fresh.txt\"") != std::string::npos; },
      [&] { EXPECT_EQ(f.go(h1, "PUT", "/fresh.txt", "", "new").status, 204); });
  EXPECT_NE(seen.find("fresh.txt"), std::string::npos) << seen;
  for (std::string path : {"/", "/docs/"}) {
    auto a = f.go(h1, "GET", path, "Accept: application/json");
    EXPECT_EQ(a.status, 200) << path;
  }
  EXPECT_EQ(f.go(h1, "GET", "/a.txt@log").status, 200);
  EXPECT_EQ(f.go(h1, "GET", "/docs/b.md@head").body, "b\n");
  EXPECT_FALSE(fs::exists(ran)) << slurp(ran);
}

}  // namespace
