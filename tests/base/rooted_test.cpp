// The rooted handle, with the kernel's resolution and with the walk used where the kernel lacks it:
// nothing resolved through it may end outside its folder.
#include "base/rooted.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/temp_folder.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;

// Leading, trailing and doubled slashes and "." steps are dropped, and an absolute name becomes
// relative. A whole ".." segment or a NUL byte gives outsideRoot, while "a/..b" stays an ordinary
// name.
TEST(cleanName, dropsEmptyStepsAndRefusesParents) {
  struct { std::string_view in; std::string_view want; bool ok; } cases[] = {
      {"", "", true}, {"/", "", true}, {"/a/b/", "a/b", true}, {"a//./b", "a/b", true},
      {"a/..b", "a/..b", true}, {"/etc/passwd", "etc/passwd", true},
      {"..", "", false}, {"a/../b", "", false}, {"/../x", "", false}, {std::string_view("a\0b", 3), "", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = cleanName(c.in);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_EQ(got.error(), outsideRoot());
    }
  }
}

// Each test runs twice, with useKernelBeneath(true) and with the walk, and TearDown puts true back
// for what runs next. In the layout, top/secret is outside and in/sub/f inside; out is an absolute
// link to secret, up a relative one climbing to it, and topdir a link to top.
class rootedBoth : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    useKernelBeneath(GetParam());
    writeFile(top / "secret", "outside");
    fs::create_directories(top / "in/sub");
    writeFile(top / "in/sub/f", "inside");
    fs::create_symlink(top / "secret", top / "in/out");
    fs::create_symlink("../secret", top / "in/up");
    fs::create_symlink(top.str(), top / "in/topdir");
  }
  void TearDown() override { useKernelBeneath(true); }

  tempFolder top;
  // A failed open is recorded by EXPECT_TRUE; the handle is moved out of the expected value.
  rooted dir() {
    auto d = rooted::open(top / "in");
    EXPECT_TRUE(d.has_value());
    return std::move(*d);
  }
};

TEST_P(rootedBoth, refusesEveryWayOut) {
  auto d = dir();
  // Each name leaves in/ a different way: a ".." step, ".." after descending, an absolute path, an
  // absolute link, a relative link climbing out, and a link to the parent followed by a name. Both
  // openAt and statAt must refuse every one of them.
  for (std::string name : {"../secret", "sub/../../secret", "/etc/passwd", "out", "up", "topdir/secret"}) {
    SCOPED_TRACE(name);
    auto f = d.openAt(name, O_RDONLY);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), outsideRoot()) << f.error().text();
    EXPECT_FALSE(d.statAt(name).has_value());
  }
  // Refused mkdirs and rename must leave no trace: no folder made at top, and sub/f still in
  // place.
  EXPECT_FALSE(d.mkdirs("topdir/made", 0755).has_value());
  EXPECT_FALSE(fs::exists(top / "made"));
  EXPECT_FALSE(d.rename("sub/f", "topdir/f").has_value());
  EXPECT_TRUE(fs::exists(top / "in/sub/f"));
}

TEST_P(rootedBoth, opensNamesInsideAndTellsMissingOnes) {
  auto d = dir();
  EXPECT_TRUE(d.openAt("sub/f", O_RDONLY).has_value());
  // "./sub//f" cleans to "sub/f", and "." with O_DIRECTORY opens the root folder itself.
  EXPECT_TRUE(d.openAt("./sub//f", O_RDONLY).has_value());
  EXPECT_TRUE(d.openAt(".", O_RDONLY | O_DIRECTORY).has_value());
  auto missing = d.openAt("sub/none", O_RDONLY);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), noSuchPath());
  // Going through a regular file reports noSuchPath, the same as a missing name, not outsideRoot.
  auto underFile = d.openAt("sub/f/x", O_RDONLY);
  ASSERT_FALSE(underFile.has_value());
  EXPECT_EQ(underFile.error(), noSuchPath());
}

// Links are removed as entries, never followed: the link to top inside tree must not lead
// removeAll into top, and removing "out" leaves top/secret unchanged.
TEST_P(rootedBoth, removeAllTakesLinksNotWhatTheyPointAt) {
  auto d = dir();
  fs::create_directories(top / "in/tree/deep");
  fs::create_symlink(top.str(), top / "in/tree/deep/toTop");
  fs::create_symlink(top / "secret", top / "in/tree/toSecret");
  ASSERT_TRUE(d.removeAll("tree").has_value());
  EXPECT_FALSE(fs::exists(top / "in/tree"));
  EXPECT_EQ(readFile(top / "secret"), "outside");
  ASSERT_TRUE(d.removeAll("out").has_value());
  EXPECT_EQ(readFile(top / "secret"), "outside");
}

// Every route into in/.git is refused for both open and stat, whether direct or through a
// relative, absolute, chained, nested-repository or dangling link. "g" and "g/." name the folder
// itself.
TEST_P(rootedBoth, nothingInsideAGitFolderWhateverLinksLeadThere) {
  auto d = dir();
  writeFile(top / "in/.git/config", "[core]\n");
  writeFile(top / "in/sub/inner/.git/config", "[core]\n");
  fs::create_symlink(".git", top / "in/g");                        // a folder, relative
  fs::create_symlink(".git/config", top / "in/c");                 // a file
  fs::create_symlink("../g", top / "in/sub/viaLink");              // through another link
  fs::create_symlink("inner/.git", top / "in/sub/nested");         // a nested repository's
  fs::create_symlink(top / "in/.git", top / "in/abs");            // absolute
  fs::create_symlink(".git/none", top / "in/dangling");            // to a name not made yet
  for (std::string name : {".git/config", "g/config", "c", "sub/viaLink/config", "sub/nested/config",
                           "abs/config", "sub/inner/.git/config", "g", "g/."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(d.openAt(name, O_RDONLY).has_value());
    EXPECT_FALSE(d.statAt(name).has_value());
  }
  // Writing, truncating, creating and read-write opens are refused too; creating through
  // "dangling" would otherwise make .git/none.
  for (int flags : {O_WRONLY | O_TRUNC, O_WRONLY | O_CREAT, O_RDWR})
    for (std::string name : {"c", "g/config", "dangling", "g/new"}) {
      SCOPED_TRACE(name + " " + std::to_string(flags));
      EXPECT_FALSE(d.openAt(name, flags, 0644).has_value());
    }
  // mkdirs, rename in either direction and removeAll into git folders all fail, and the checks
  // after them confirm that nothing in .git changed.
  EXPECT_FALSE(d.mkdirs("g/hooks", 0755).has_value());
  EXPECT_FALSE(d.mkdirs(".git/hooks", 0755).has_value());
  EXPECT_FALSE(d.rename("sub/f", "g/f").has_value());
  EXPECT_FALSE(d.rename("g/config", "stolen").has_value());
  EXPECT_FALSE(d.removeAll("g/config").has_value());
  EXPECT_FALSE(d.removeAll(".git").has_value());
  EXPECT_EQ(readFile(top / "in/.git/config"), "[core]\n");
  EXPECT_TRUE(fs::exists(top / "in/sub/f"));
  EXPECT_FALSE(fs::exists(top / "in/.git/hooks"));
  EXPECT_FALSE(fs::exists(top / "in/.git/none"));
  EXPECT_FALSE(fs::exists(top / "in/.git/new"));
  // The links themselves are ordinary names: they may be looked at and removed.
  EXPECT_TRUE(d.lstatAt("g").has_value());
  EXPECT_TRUE(d.removeAll("g").has_value());
  EXPECT_TRUE(fs::exists(top / "in/.git/config"));
  // Names that only look like git's stay readable.
  writeFile(top / "in/.gitignore", "x\n");
  writeFile(top / "in/a.git/f", "y");
  EXPECT_TRUE(d.openAt(".gitignore", O_RDONLY).has_value());
  EXPECT_TRUE(d.openAt("a.git/f", O_RDONLY).has_value());
}

// A handle for plain files (git folders shown) reaches a ".git" folder like any other, and a handle
// entered in a subfolder is rooted there: what was inside its parent is now outside.
TEST_P(rootedBoth, showsGitFoldersWhenAskedAndEntersSubfolders) {
  // subLink is a relative link to sub, used further down to show that enter refuses links.
  writeFile(top / "in/.git/config", "[core]\n");
  fs::create_symlink("sub", top / "in/subLink");
  // The false argument makes a handle that shows git folders. On the default handle a hidden .git
  // reads as noSuchPath, not outsideRoot, so it looks absent.
  auto plain = rooted::open(top / "in", false);
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->openAt(".git/config", O_RDONLY).has_value());
  auto hidden = dir().openAt(".git/config", O_RDONLY);
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error(), noSuchPath());
  EXPECT_FALSE(plain->openAt("out", O_RDONLY).has_value()) << "showing git folders lets nothing else out";

  // enter roots the new handle at sub, so "..", "../up" and "../sub/f" now leave its root, even
  // though the last names a file inside in/.
  auto sub = dir().enter("sub");
  ASSERT_TRUE(sub.has_value()) << sub.error().text();
  EXPECT_TRUE(sub->openAt("f", O_RDONLY).has_value());
  for (std::string name : {"../up", "..", "../sub/f"}) {
    SCOPED_TRACE(name);
    auto got = sub->statAt(name);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), outsideRoot());
  }
  EXPECT_FALSE(dir().enter("subLink").has_value()) << "a link to a folder is not entered";
  auto none = dir().enter("nothing");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), noSuchPath());
}

// The name function labels the two instances "kernel" and "walk", so a failure shows which
// resolution broke.
INSTANTIATE_TEST_SUITE_P(resolution, rootedBoth, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "kernel" : "walk"; });

// A relative link whose target stays inside the root is followed like a plain folder.
TEST(rooted, followsLinksThatStayInside) {
  tempFolder top;
  writeFile(top / "real/f", "x");
  fs::create_symlink("real", top / "alias");
  auto d = rooted::open(top.str());
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->openAt("alias/f", O_RDONLY).has_value());
}

}  // namespace
}  // namespace vasp
