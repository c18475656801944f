// Unpacking archives over a folder: names that reach outside are refused before anything is written,
// the top folder is dropped or kept, and a failure leaves the folder as it was.
#include "sidecar/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/sidecar/release_fixture.h"
#include "tests/temp_folder.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;

// listing is every name beneath folder with its file's text ("->target" for a link), in order.
std::map<std::string, std::string> listing(const fs::path& folder) {
  // The link test comes first because is_regular_file follows links. The iterator does not descend
  // into folder links, so each link shows once, with its target.
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    auto rel = e.path().lexically_relative(folder).string();
    if (e.is_symlink()) out[rel] = "->" + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) out[rel] = readFile(e.path().string());
    else out[rel + "/"] = "";
  }
  return out;
}

TEST(unpack, refusesEveryEntryThatReachesOutsideBeforeWritingAny) {
  // Dropping the top folder can itself expose an escape: "top//etc/x" loses "top/" and leaves the
  // absolute "/etc/x".
  struct {
    std::string name;
    bool keepTop;
    std::string target;
  } cases[] = {
      {"top/../../x", false, ""},   {"top/a/../../../x", false, ""}, {"top//etc/x", false, ""},
      {"/etc/x", true, ""},         {"../x", true, ""},              {"a/../../x", true, ""},
      {"top/up", false, "../../x"}, {"top/abs", false, "/etc/passwd"}, {"top/sub/l", false, "a/../../x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name + " -> " + c.target);
    tempFolder app;
    writeFile(app / "quorbel", "old program");
    // With keepTop false the first path component is dropped, so the good entry is top/quorbel;
    // with keepTop true, names are used as written.
    std::string first = c.keepTop ? "quorbel" : "top/quorbel";
    // The good entry comes before the escaping one, so writing entries one by one as they are read
    // would have replaced quorbel. Entries given a target are written as links.
    std::string zip = zipOf({{first, "new program"}, {c.name, "escaped", 0644, c.target}});
    auto done = unpack(app.str(), zip, c.keepTop);
    ASSERT_FALSE(done);
    // The error is the shared reachesOutside() value, not some other failure.
    EXPECT_EQ(done.error(), reachesOutside());
    EXPECT_EQ(listing(app.path), (std::map<std::string, std::string>{{"quorbel", "old program"}}));
  }
}

TEST(unpack, replacesFilesWithTheirModesAndLeavesNothingAside) {
  tempFolder app;
  writeFile(app / "quorbel", "old program");
  writeFile(app / "stays", "untouched");
  // "top/" is a folder entry. "loose" sits outside the top folder and, with keepTop false, is not
  // written.
  std::string zip = zipOf({{"top/", ""},
                           {"loose", "top-level entries belong to no release"},
                           {"top/quorbel", "new program", 0755},
                           {"top/lib/data.txt", "data", 0400},
                           {"top/lib/current", "", 0, "data.txt"}});
  ASSERT_TRUE(unpack(app.str(), zip, false));
  // Files absent from the archive, like stays, remain, and no temporary or set-aside file shows up
  // in the listing.
  EXPECT_EQ(listing(app.path), (std::map<std::string, std::string>{{"quorbel", "new program"},
                                                                     {"stays", "untouched"},
                                                                     {"lib/", ""},
                                                                     {"lib/data.txt", "data"},
                                                                     {"lib/current", "->data.txt"}}));
  struct stat st {};
  ASSERT_EQ(::stat((app / "quorbel").c_str(), &st), 0);
  // The mode 0755 comes through as stored.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((app / "lib/data.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner read and write are added";
}

TEST(unpack, keepsTheTopFolderWhenAsked) {
  tempFolder git;
  // The destination own does not exist beforehand and is created. With keepTop true, the loose
  // entry and the cmd folder are kept as named.
  ASSERT_TRUE(unpack(git / "own", zipOf({{"loose", "a"}, {"cmd/git", "#!/bin/sh\n", 0755}}), true));
  EXPECT_EQ(listing(git / "own"), (std::map<std::string, std::string>{
                                      {"loose", "a"}, {"cmd/", ""}, {"cmd/git", "#!/bin/sh\n"}}));
}

TEST(unpack, aBrokenArchiveReplacesNothing) {
  // whole is cut in half below, inside its data. twice repeats one name, and "not a zip" is plain
  // text; each is tried on a fresh folder.
  std::string whole = zipOf({{"top/quorbel", "new program"}, {"top/other", std::string(5000, 'x')}});
  std::string twice = zipOf({{"top/quorbel", "one"}, {"top/quorbel", "two"}});
  for (auto& zip : {whole.substr(0, whole.size() / 2), std::string("not a zip"), twice}) {
    tempFolder app;
    writeFile(app / "quorbel", "old program");
    EXPECT_FALSE(unpack(app.str(), zip, false));
    EXPECT_EQ(listing(app.path), (std::map<std::string, std::string>{{"quorbel", "old program"}}));
  }
}

TEST(unpack, aFileThatCannotTakeItsPlaceRollsBackTheOthers) {
  // "b" is a folder in the way of a file: the rename fails after "a" has already been swapped in.
  tempFolder app;
  writeFile(app / "a", "old a");
  writeFile(app / "b/inside", "kept");
  // Entries are placed in the order a, c, b. When b fails, a must be swapped back to its old text
  // and the new c removed.
  ASSERT_FALSE(unpack(app.str(), zipOf({{"top/a", "new a"}, {"top/c", "new c"}, {"top/b", "new b"}}), false));
  EXPECT_EQ(listing(app.path),
            (std::map<std::string, std::string>{{"a", "old a"}, {"b/", ""}, {"b/inside", "kept"}}));
}

}  // namespace
}  // namespace vasp
