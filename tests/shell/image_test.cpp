// The sidecar image beside the shell: written only when it differs, through ".new" and ".old".
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "shell/image.h"
#include "tests/temp_folder.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {
std::vector<unsigned char> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(ensureImage, writesAMissingOrDifferentFileAndLeavesAnIdenticalOne) {
  tempFolder t;
  std::string p = t / "quorbel.exe";
  auto image = bytesOf(std::string("MZ\0\1image bytes", 15));

  ensureImage(p, image);
  EXPECT_TRUE(holdsImage(p, image));
  EXPECT_FALSE(fs::exists(p + ".new"));
  EXPECT_FALSE(fs::exists(p + ".old"));

  // Identical: not rewritten, so its time stays as it was set.
  auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(p, then);
  ensureImage(p, image);
  EXPECT_EQ(fs::last_write_time(p), then);

  // Same length, one byte off: replaced, the previous file set aside as ".old".
  auto off = image;
  off[7] ^= 1;
  writeFile(p, std::string(off.begin(), off.end()));
  ensureImage(p, image);
  EXPECT_TRUE(holdsImage(p, image));
  EXPECT_EQ(readFile(p + ".old"), std::string(off.begin(), off.end()));

  // Another length, and an earlier ".old" in the way: replaced too.
  writeFile(p, "short");
  ensureImage(p, image);
  EXPECT_TRUE(holdsImage(p, image));
  EXPECT_EQ(readFile(p + ".old"), "short");
}

TEST(ensureImage, leavesTheOldFileWhenTheNewOneCannotBeWritten) {
  tempFolder t;
  std::string p = t / "quorbel.exe";
  writeFile(p, "old sidecar");
  fs::create_directory(p + ".new");  // the new file cannot be made
  ensureImage(p, bytesOf("new sidecar"));
  EXPECT_EQ(readFile(p), "old sidecar");
  EXPECT_FALSE(fs::exists(p + ".old"));
}

TEST(holdsImage, isFalseForAMissingFile) {
  tempFolder t;
  EXPECT_FALSE(holdsImage(t / "none", bytesOf("x")));
}

}  // namespace vasp
