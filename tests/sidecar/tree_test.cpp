// The file trees the client is served from: a live folder on disk that nothing escapes,
// the embedded files, and the build's copy of src/ matching the folder byte for byte.
#include "base/tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "sidecar/client.h"

namespace fs = std::filesystem;

namespace vasp {
namespace {

// put makes any missing parent folders, then writes in binary mode so the bytes land exactly as
// given, including an empty file.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class diskTreeTest : public ::testing::Test {
 protected:
  // SetUp lays out top with the served root inside it and secret.txt beside it, so the escapes
  // have a real file to reach. mkdtemp fills in the X's of tmpl in place.
  void SetUp() override {
    char tmpl[] = "/tmp/treeXXXXXX";
    top = mkdtemp(tmpl);
    root = top / "root";
    put(root / "a.txt", "alpha");
    put(root / "sub/b.txt", "beta");
    put(root / "sub/deep/c.txt", "");
    put(top / "secret.txt", "outside");
    fs::create_symlink("../secret.txt", root / "out");      // points outside the root
    fs::create_symlink(top / "secret.txt", root / "abs");   // absolute, also outside
    fs::create_symlink("sub/b.txt", root / "in");           // stays inside
    fs::create_symlink("..", root / "sub/loop");            // a folder link that would loop
    // A named pipe with no writer, which a plain open for reading would wait on.
    mkfifo((root / "pipe").c_str(), 0644);
    t = diskTree(root.string());
  }
  void TearDown() override { fs::remove_all(top); }

  fs::path top, root;
  std::shared_ptr<const tree> t;
};

TEST_F(diskTreeTest, readsFilesBeneathItsRootOnly) {
  // Paths may start with a slash, and a link is followed when its target stays beneath the root.
  // sub/loop/a.txt passes because sub/.. resolves back to the root. Escapes, written out or
  // through a link, read as "bad path", while folders and paths through a file read as "no such
  // path".
  struct { std::string_view path; std::string_view want; const char* err; } cases[] = {
      {"a.txt", "alpha", nullptr}, {"/sub/b.txt", "beta", nullptr}, {"sub/deep/c.txt", "", nullptr},
      {"in", "beta", nullptr},
      {"../secret.txt", "", "bad path"}, {"sub/../../secret.txt", "", "bad path"},
      {"out", "", "bad path"}, {"abs", "", "bad path"}, {"sub/loop/a.txt", "alpha", nullptr},
      {"nothing.txt", "", "no such path"}, {"sub", "", "no such path"}, {"a.txt/x", "", "no such path"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = t->read(c.path);
    if (!c.err) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.err);
    }
  }
  // The miss is compared as an error value against noSuchPath(), not only by its text.
  EXPECT_EQ(t->read("nothing.txt").error(), noSuchPath()) << "a miss is the one shared error";
}

TEST_F(diskTreeTest, aNamedPipeIsNoFileAndNeverBlocks) {
  // The read runs on its own thread, so that a read stuck opening the pipe shows up as a
  // five-second timeout rather than a stalled run.
  auto got = std::async(std::launch::async, [&] { return t->read("pipe"); });
  ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(got.get().has_value());
}

TEST_F(diskTreeTest, statsListsAndWalks) {
  auto a = t->stat("a.txt");
  ASSERT_TRUE(a.has_value());
  struct stat st;
  ASSERT_EQ(::stat((root / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(a->size, 5);
  EXPECT_FALSE(a->dir);
  // mtime is in nanoseconds since the epoch: the file's stat seconds times 1 000 000 000, plus its
  // nanosecond part.
  EXPECT_EQ(a->mtime, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
  // A trailing slash and the empty path both name folders, the latter the root.
  EXPECT_TRUE(t->stat("sub/").value().dir);
  EXPECT_TRUE(t->stat("").value().dir);
  EXPECT_EQ(t->stat("gone").error(), noSuchPath());

  // Listings give the sorted names of one level, including links and the pipe as they stand; "..",
  // which leaves the root, is refused.
  EXPECT_EQ(t->list("/").value(), (std::vector<std::string>{"a.txt", "abs", "in", "out", "pipe", "sub"}));
  EXPECT_EQ(t->list("sub").value(), (std::vector<std::string>{"b.txt", "deep", "loop"}));
  EXPECT_FALSE(t->list("..").has_value());

  std::vector<std::string> walked;
  t->walk([&](const std::string& p) { walked.push_back(p); });
  // walk reports only regular files reached without leaving the root. The link "in" counts as a
  // file and the empty c.txt is kept, while out, abs, pipe and the folder link loop are skipped.
  EXPECT_EQ(walked, (std::vector<std::string>{"a.txt", "in", "sub/b.txt", "sub/deep/c.txt"}));
}

TEST_F(diskTreeTest, seesChangesWithoutBeingMadeAgain) {
  // The tree reads the disk on each call, so rewritten and new files show at once.
  put(root / "a.txt", "changed");
  put(root / "new.txt", "new");
  EXPECT_EQ(t->read("a.txt").value(), "changed");
  EXPECT_EQ(t->read("new.txt").value(), "new");
  // Even the folder itself may be replaced, as a checkout switching branches does.
  fs::rename(root, top / "old");
  put(root / "a.txt", "again");
  // After the rename the same root path names a new folder, and the tree reads from it.
  EXPECT_EQ(t->read("a.txt").value(), "again");
}

TEST(embeddedTree, answersLikeAFolderWithFixedTimes) {
  static const unsigned char idx[] = {'<', 'p', '>'}, css[] = {'a', '{', '}'};
  // Folders exist only as prefixes of file paths. An entry may have no bytes at all when its size
  // is 0.
  const embeddedFile files[] = {
      {"index.html", idx, sizeof idx}, {"views/book/book.css", css, sizeof css}, {"views/empty.js", nullptr, 0}};
  auto t = embeddedTree(files, 1234);

  EXPECT_EQ(t->read("/index.html").value(), "<p>");
  // Repeated and leading slashes are dropped, but ".." is refused even where it would stay inside.
  EXPECT_EQ(t->read("views//book/book.css").value(), "a{}");
  EXPECT_EQ(t->read("views/empty.js").value(), "");
  EXPECT_EQ(t->read("views").error(), noSuchPath());
  EXPECT_EQ(t->read("nope").error(), noSuchPath());
  EXPECT_EQ(t->read("views/../index.html").error().text(), "bad path");

  auto st = t->stat("views/book/book.css").value();
  EXPECT_EQ(st.size, 3);
  // Every file's mtime is the stamp passed in, here 1234.
  EXPECT_EQ(st.mtime, 1234);
  EXPECT_FALSE(st.dir);
  EXPECT_TRUE(t->stat("views/book").value().dir);
  // "views/bo" is only the start of a folder's name, so prefixes count as folders only when they
  // end at a slash.
  EXPECT_EQ(t->stat("views/bo").error(), noSuchPath());

  EXPECT_EQ(t->list("").value(), (std::vector<std::string>{"index.html", "views"}));
  EXPECT_EQ(t->list("views").value(), (std::vector<std::string>{"book", "empty.js"}));
  // list works on folders only; a file gives noSuchPath.
  EXPECT_EQ(t->list("index.html").error(), noSuchPath());

  std::vector<std::string> walked;
  t->walk([&](const std::string& p) { walked.push_back(p); });
  // walk yields files only, in sorted order.
  EXPECT_EQ(walked, (std::vector<std::string>{"index.html", "views/book/book.css", "views/empty.js"}));
}

// The build embeds src/ as it is now: the same paths and the same bytes.
TEST(clientFiles, carryEverySourceFileExactly) {
  // VASP_TOP names the source tree. The live src/ folder is walked and compared with the files
  // built into the program under the build's stamp.
  auto disk = diskTree(VASP_TOP "/src");
  auto carried = embeddedTree(clientFiles(), clientFilesStamp());
  std::vector<std::string> want, got;
  disk->walk([&](const std::string& p) { want.push_back(p); });
  carried->walk([&](const std::string& p) { got.push_back(p); });
  ASSERT_FALSE(want.empty());
  // The same paths in the same order, then the same bytes file by file.
  ASSERT_EQ(got, want);
  for (auto& p : want) {
    SCOPED_TRACE(p);
    EXPECT_EQ(carried->read(p).value(), disk->read(p).value());
  }
}

}  // namespace
}  // namespace vasp
