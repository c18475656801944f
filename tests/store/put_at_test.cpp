// Atomic writes: parents made, modes set, no temporary file left behind, and readers that never see
// part of a file while it is rewritten.
#include "store/put_at.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "store/disk_store.h"
#include "store_fixture.h"

namespace vasp {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(putAt, createsParentsAndSetsModesWhateverTheUmask) {
  tempFolder top;
  auto dir = rooted::open(top.str());
  ASSERT_TRUE(dir.has_value());
  mode_t old = ::umask(0077);
  auto done = putAt(*dir, "a/b/c.txt", readerOf("hello"), 0644);
  ::umask(old);
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_EQ(readFile(top / "a/b/c.txt"), "hello");
  EXPECT_EQ(modeOf(top / "a/b/c.txt"), 0644u);
  ASSERT_TRUE(putAt(*dir, "a/b/c.txt", readerOf(""), 0644).has_value());
  EXPECT_EQ(readFile(top / "a/b/c.txt"), "");
  EXPECT_TRUE(leftovers(top.path).empty());
}

TEST(putAt, aFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  tempFolder top;
  writeFile(top / "f", "old");
  fs::create_directories(top / "folder");
  auto dir = rooted::open(top.str());
  ASSERT_TRUE(dir.has_value());
  int calls = 0;
  reader broken = [&](char* buf, size_t n) -> result<size_t> {
    if (calls++ > 0) return fail("client went away");
    std::fill_n(buf, n, 'x');
    return n;
  };
  auto cut = putAt(*dir, "f", broken, 0644);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), couldNotKeep());
  EXPECT_EQ(readFile(top / "f"), "old");
  auto ontoFolder = putAt(*dir, "folder", readerOf("x"), 0644);
  ASSERT_FALSE(ontoFolder.has_value());
  EXPECT_EQ(ontoFolder.error(), couldNotKeep());
  EXPECT_TRUE(fs::is_directory(top / "folder"));
  EXPECT_TRUE(leftovers(top.path).empty());
}

TEST(putAt, refusesNamesOutsideItsFolder) {
  tempFolder top;
  fs::create_directories(top / "in");
  fs::create_symlink(top.str(), top / "in/link");
  auto dir = rooted::open(top / "in");
  ASSERT_TRUE(dir.has_value());
  for (std::string name : {"../x", "link/x", "/tmp/x"}) {
    SCOPED_TRACE(name);
    auto done = putAt(*dir, name, readerOf("x"), 0644);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), outsideRoot());
  }
  EXPECT_FALSE(fs::exists(top / "x"));
}

// ageFile sets a file's modification time that many seconds into the past.
void ageFile(const std::string& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Leftovers of cut writes: never listed, and gone once nobody has written to them for a minute, with
// the next write into their folder or the next listing of it; a younger one (a write still under way)
// stays.
TEST(putAt, hidesLeftoversAndSweepsTheStaleOnesWhenTheFolderIsWrittenOrListed) {
  tempFolder top;
  writeFile(top / "d/.vasp-put-00000001", "cut short, long ago");
  writeFile(top / "d/.vasp-put-00000002", "being written");
  writeFile(top / "e/.vasp-put-00000003", "elsewhere, long ago");
  writeFile(top / "e/f.txt", "f");
  ageFile(top / "d/.vasp-put-00000001", 120);
  ageFile(top / "e/.vasp-put-00000003", 120);
  diskStore s(top.str(), "k");
  ASSERT_TRUE(s.put("d/new.txt", readerOf("new")).has_value());
  EXPECT_FALSE(fs::exists(top / "d/.vasp-put-00000001"));
  EXPECT_TRUE(fs::exists(top / "d/.vasp-put-00000002"));
  // only the folder written was swept
  EXPECT_TRUE(fs::exists(top / "e/.vasp-put-00000003"));
  for (std::string folder : {"d", "e"}) {
    auto rows = s.list(folder);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().name, folder == "d" ? "new.txt" : "f.txt");
  }
  EXPECT_FALSE(fs::exists(top / "e/.vasp-put-00000003"));
  EXPECT_TRUE(fs::exists(top / "d/.vasp-put-00000002"));
}

TEST(writeAtomic, makesTheFolderAndWritesTheFile) {
  tempFolder top;
  ASSERT_TRUE(writeAtomic(top / "meta/deep/members", "al own\n", 0644).has_value());
  EXPECT_EQ(readFile(top / "meta/deep/members"), "al own\n");
  EXPECT_EQ(modeOf(top / "meta/deep/members"), 0644u);
  EXPECT_FALSE(writeAtomic(top / "meta/deep/members/x", "", 0644).has_value());
  EXPECT_TRUE(leftovers(top.path).empty());
}

// Two writers keep replacing a large file with one of two contents while readers read it; every read
// must be one whole version.
TEST(diskStore, readersNeverSeeAPartlyWrittenFile) {
  tempFolder top;
  diskStore s(top.str(), "k");
  const std::string a(3 << 20, 'a'), b(2 << 20, 'b');
  ASSERT_TRUE(s.put("big.bin", readerOf(a)).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0}, reads{0}, torn{0}, failed{0};
  std::thread writer([&] {
    for (int i = 0; i < 40 && !stop; i++) {
      if (!s.put("big.bin", readerOf(i % 2 ? a : b))) failed++;
      writes++;
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; r++)
    readers.emplace_back([&] {
      while (!stop) {
        auto got = s.read("big.bin");
        if (!got) {
          failed++;
          continue;
        }
        if (*got != a && *got != b) torn++;
        reads++;
      }
    });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(writes, 40);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(leftovers(top.path).empty());
}

}  // namespace
}  // namespace vasp
