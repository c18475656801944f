// Linking outside folders into a house folder, and the names links and folders take there.
#include <gtest/gtest.h>

#include "sidecar/free_name.h"
#include "sidecar/link_into.h"
#include "tests/sidecar/run.h"

using namespace run;

namespace {

// entries lists a folder's names with, for links, where they point.
std::map<std::string, std::string> entries(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    out[e.path().filename()] = e.is_symlink() ? fs::read_symlink(e.path()).string() : "";
  return out;
}

TEST(LinkInto, linksOnceAndReusesALinkToTheSamePlace) {
  tempDir t;
  fs::path house = t.path / "house", work = t.path / "work/Plans", other = t.path / "other";
  fs::create_directories(house);
  fs::create_directories(work);
  fs::create_directory_symlink(work, other);  // the same folder by another way

  auto first = vasp::linkInto(house, work);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, (house / "Plans").string());
  EXPECT_EQ(entries(house), (std::map<std::string, std::string>{{"Plans", work.string()}}));

  for (std::string again : {work.string(), work.string() + "/", other.string(), (t.path / "work/../work/Plans").string()}) {
    SCOPED_TRACE(again);
    auto r = vasp::linkInto(house, again);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, *first);
    EXPECT_EQ(entries(house).size(), 1u) << "nothing is made the second time";
  }
}

TEST(LinkInto, takesTheFirstFreeNameAndLinksTheResolvedTarget) {
  tempDir t;
  fs::path house = t.path / "house", a = t.path / "a/Notes", b = t.path / "b/Notes", c = t.path / "c/Notes";
  for (auto& d : {a, b, c}) fs::create_directories(d);
  fs::create_directories(house / "Notes");                          // a folder of the house's own
  fs::create_symlink(t.path / "gone", house / "Notes-2");           // a dangling link still takes its name
  fs::create_directory_symlink(t.path / "b", t.path / "alias");

  auto ra = vasp::linkInto(house, a);
  ASSERT_TRUE(ra) << ra.error().text();
  EXPECT_EQ(*ra, (house / "Notes-3").string());
  auto rb = vasp::linkInto(house, (t.path / "alias/Notes").string());
  ASSERT_TRUE(rb) << rb.error().text();
  EXPECT_EQ(*rb, (house / "Notes-4").string());
  EXPECT_EQ(fs::read_symlink(*rb), b) << "the link points past the alias";
  auto rc = vasp::linkInto(house, c);
  ASSERT_TRUE(rc);
  EXPECT_EQ(*rc, (house / "Notes-5").string());
  EXPECT_EQ(vasp::linkInto(house, a).value_or(""), *ra);
}

TEST(LinkInto, failsOnATargetOrFolderThatIsNotThere) {
  tempDir t;
  fs::create_directories(t.path / "house");
  fs::create_directories(t.path / "x");
  auto missing = vasp::linkInto((t.path / "house").string(), (t.path / "nothing").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find((t.path / "nothing").string()), std::string::npos) << missing.error().text();
  EXPECT_TRUE(fs::is_empty(t.path / "house"));
  EXPECT_FALSE(vasp::linkInto((t.path / "nohouse").string(), (t.path / "x").string()));
}

TEST(LinkNames, houseNameAndFreeName) {
  struct { std::string in, out; } names[] = {
      {"@team docs/", "team-docs"}, {"...", "Folder"}, {"", "Folder"}, {"a\\b/c@d e", "a-b-c-d-e"},
      {".hidden.", "hidden"}, {"-x-", "x"}, {"Plans", "Plans"},
  };
  for (auto& n : names) EXPECT_EQ(vasp::houseName(n.in), n.out) << n.in;

  tempDir t;
  fs::create_directories(t.path / "Notes");
  fs::create_directories(t.path / "Notes-2");
  EXPECT_EQ(vasp::freeName(t.path, "Notes"), (t.path / "Notes-3").string());
  EXPECT_EQ(vasp::freeName(t.path, "@team docs"), (t.path / "team-docs").string());
}

}  // namespace
