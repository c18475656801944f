// The bytes of a folder listing stay the same however the entries are read: a fixture of files,
// folders, links and odd names with fixed times, listed small (read in one go) and large (its stats
// spread out), against the JSON an earlier, one-entry-at-a-time reading wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/json.h"
#include "store/list_rows.h"
#include "tests/temp_folder.h"

namespace vasp {
namespace {

// setTime gives a path (a link itself, not its target) a fixed modification time.
void setTime(const std::string& path, int64_t seconds, long nanos) {
  timespec t[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string listingOf(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto rows = listRows(fd);
  if (!rows) return "error";
  std::string out;
  jsonWriter j(out);
  j.value(*rows);
  j.finish();
  return out;
}

// fnv is FNV-1a over the bytes: enough to tell a large listing from the one recorded.
uint64_t fnv(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

TEST(listingBytes, staySameForOddNamesAndForAFolderLargeEnoughToSpreadItsStats) {
  tempFolder t;
  struct file {
    const char* name;
    const char* text;
  };
  const file files[] = {
      {"index.html", "<p>hi</p>"}, {"INDEX.md", "# x"},       {"a b.txt", "two words"},
      {"photo 10.jpg", "ten"},     {"photo 9.jpg", "nine!"},  {"\xc3\x9cml\xc3\xa4ut.md", "umlaut"},
      {"q\"uote\\back.txt", "q"},  {"tab\tname", ""},         {"ctl\x01.txt", "c"},
      {"bad\xff.txt", "bytes"},    {"-dash", "d"},            {".hidden", "h"},
      {"emoji\xf0\x9f\x98\x80.txt", "e"},
  };
  int64_t second = 1700000000;
  for (auto& f : files) {
    writeFile(t / f.name, f.text);
    setTime(t / f.name, second++, 123456789);
  }
  std::filesystem::create_directories(t / "sub/inner");
  std::filesystem::create_directories(t / "Zeta dir");
  std::filesystem::create_directories(t / ".git/objects");
  ASSERT_EQ(::symlink("sub", (t / "to sub").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere/at/all", (t / "dangling").c_str()), 0);
  setTime(t / "to sub", 1600000000, 0);
  setTime(t / "dangling", 1600000001, 5);

  EXPECT_EQ(listingOf(t.str()),
            R"([{"name":"index.html","dir":false,"size":9,"id":"17979cfe3d85cd15-9"},)"
            R"({"name":"INDEX.md","dir":false,"size":3,"id":"17979cfe79209715-3"},)"
            R"({"name":"sub","dir":true,"size":0},)"
            R"({"name":"Zeta dir","dir":true,"size":0},)"
            R"({"name":"-dash","dir":false,"size":1,"id":"17979d009191b115-1"},)"
            R"({"name":".hidden","dir":false,"size":1,"id":"17979d00cd2c7b15-1"},)"
            R"({"name":"a b.txt","dir":false,"size":9,"id":"17979cfeb4bb6115-9"},)"
            R"({"name":"bad\ufffd.txt","dir":false,"size":5,"id":"17979d0055f6e715-5"},)"
            R"({"name":"ctl\u0001.txt","dir":false,"size":1,"id":"17979d001a5c1d15-1"},)"
            R"({"name":"dangling","dir":false,"size":15,"id":"16345786143aca05-f"},)"
            R"({"name":"emoji😀.txt","dir":false,"size":1,"id":"17979d0108c74515-1"},)"
            R"({"name":"photo 9.jpg","dir":false,"size":5,"id":"17979cff2bf0f515-5"},)"
            R"({"name":"photo 10.jpg","dir":false,"size":3,"id":"17979cfef0562b15-3"},)"
            R"({"name":"q\"uote\\back.txt","dir":false,"size":1,"id":"17979cffa3268915-1"},)"
            R"({"name":"tab\tname","dir":false,"size":0,"id":"17979cffdec15315-0"},)"
            R"({"name":"to sub","dir":false,"size":3,"id":"16345785d8a00000-3"},)"
            R"({"name":"Ümläut.md","dir":false,"size":6,"id":"17979cff678bbf15-6"}])"
            "\n");

  // Enough entries that reading them may spread over threads; the recorded listing came from one.
  for (int i = 0; i < 3000; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d.txt", i % 2 ? "photo " : "n", i * 7919 % 10007);
    writeFile(t / name, std::string(size_t(i % 17), 'x'));
    setTime(t / name, second + i, i);
  }
  auto big = listingOf(t.str());
  EXPECT_EQ(big.size(), 213689u);
  EXPECT_EQ(fnv(big), 10841611168622481468ull);
}

}  // namespace
}  // namespace vasp
