// Views and covers over real folders: the nearest view up the folders, index covers, the first five
// media in natural order, sub-folder picks with their site address, and child paths of shelves.
#include "store/covers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "change_fixture.h"
#include "store/disk_store.h"
#include "store/summary.h"

namespace vasp {
namespace {

using testing::ElementsAre;

std::vector<std::string> coverText(const std::vector<treeEntry>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) {
    std::string t = r.name;
    if (r.view) t += " view=" + r.view->name;
    if (!r.live.empty()) t += " live=" + r.live;
    out.push_back(t);
  }
  return out;
}

// places is a shelf over a folder of places: its top lists each place with the site it is served at,
// and a place's path in the shelf is what `at` says, "p/" + its name.
struct places : shut {
  diskStore disk;
  std::map<std::string, std::string> sites;
  explicit places(const std::string& root) : disk(root, "shelf") {}
  result<std::vector<treeEntry>> list(std::string_view path) override {
    if (!path.empty()) return disk.list(path);
    auto rows = disk.list("p");
    if (!rows) return rows;
    for (auto& r : *rows) r.live = sites[r.name];
    return rows;
  }
  std::string at(const treeEntry& row) override { return "p/" + row.name; }
};

// meta wraps a store the way the metadata store does.
struct meta : shut, wrapping {
  store& inner;
  explicit meta(store& s) : inner(s) {}
  store& wrapped() override { return inner; }
};

TEST(viewOf, theNearestViewUpTheFoldersDrawsAFile) {
  useClientViews();
  tempFolder top;
  for (auto n : {"maze.js", "y.maze", "levels/maze.js", "levels/x.maze", "levels/deep/z.maze", "other/w.maze",
                 "html.js", "page.html", "md.js", "notes.md", "README", "Maze.js", "odd/MAZE.maze"})
    writeFile(top / n, "x");
  diskStore s(top.str(), "k");
  struct {
    std::string dir, ext, want;
  } cases[] = {
      {"levels", "maze", "levels/maze.js"}, {"levels/deep", "maze", "levels/maze.js"},
      {"", "maze", "maze.js"},              {"other", "maze", "maze.js"},
      {"odd", "maze", "maze.js"},           {"", "html", ""},  // a page never gets a view
      {"", "md", ""},                       {"", "", ""},      // built in; no extension
      {"", "nothing", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.dir + " ." + c.ext);
    auto v = viewOf(s, c.dir, c.ext);
    EXPECT_EQ(v ? v->name : "", c.want);
  }
  auto v = viewOf(s, "levels/deep", "maze");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(compact(toJSON(*v)),
            R"({"name":"levels/maze.js","dir":false,"size":0,"id":")" + rowNamed(*s.list("levels"), "maze.js")->id + "\"}");
  EXPECT_EQ(extOf("a.JSON"), "json");
  EXPECT_EQ(extOf("README"), "");
  EXPECT_EQ(extOf("x."), "");
}

TEST(coverOf, aFolderWearsItsIndexOrItsFirstFiveCandidates) {
  useClientViews();
  tempFolder top;
  for (auto n : {"deck/index.deck", "deck/a.png", "deck/001.html"}) writeFile(top / n, "x");
  for (int i : {10, 9, 1, 2, 3, 7, 5}) writeFile(top / ("pics/p" + std::to_string(i) + ".png"), "x");
  for (auto n : {"pics/notes.md", "pics/.hidden.png", "pics/data.bin"}) writeFile(top / n, "x");
  for (auto n : {"mixed/z.md", "mixed/a.svg", "mixed/sub/z.txt", "mixed/sub/index.html", "mixed/none/x.bin",
                 "mixed/maze.js", "mixed/m.maze"})
    writeFile(top / n, "x");
  for (auto n : {"site/index.maze", "site/maze.js", "site/b.png"}) writeFile(top / n, "x");
  fs::create_directories(top / "empty");
  diskStore s(top.str(), "k");
  struct {
    std::string path;
    std::vector<std::string> want;
  } cases[] = {
      {"deck", {"index.deck"}},
      {"pics", {"p1.png", "p2.png", "p3.png", "p5.png", "p7.png"}},
      // media first; of the first five, a folder shows its pick (its index.html), a folder with nothing
      // to show gives nothing, and the sixth (z.md) is left out
      {"mixed", {"a.svg", "m.maze view=mixed/maze.js", "maze.js", "sub/index.html"}},
      {"site", {"index.maze view=site/maze.js"}},  // an index with a view
      {"empty", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = coverOf(s, c.path);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(coverText(*got), c.want);
  }
  EXPECT_FALSE(coverOf(s, "missing").has_value());
  auto slim = (*coverOf(s, "pics"))[0];
  EXPECT_EQ(compact(toJSON(slim)),
            R"({"name":"p1.png","dir":false,"size":1,"id":")" + rowNamed(*s.list("pics"), "p1.png")->id + "\"}");
}

TEST(coverOf, aPlaceWithASiteShowsItsIndexWithTheSiteAddress) {
  useClientViews();
  tempFolder top;
  writeFile(top / "p/sub/index.html", "<p>hi</p>");
  writeFile(top / "p/plain/index.html", "<p>hi</p>");
  writeFile(top / "p/pics/a.png", "x");
  places shelf(top.str());
  shelf.sites["sub"] = "sub.example.com";
  shelf.sites["pics"] = "pics.example.com";
  auto got = coverOf(shelf, "");
  ASSERT_TRUE(got.has_value());
  EXPECT_THAT(coverText(*got), ElementsAre("pics/a.png", "plain/index.html", "sub/index.html live=sub.example.com"));
}

TEST(coverLess, mediaFirstThenNaturalNameOrder) {
  auto row = [](std::string name, bool dir = false) {
    treeEntry r;
    r.name = std::move(name);
    r.dir = dir;
    return r;
  };
  std::vector<treeEntry> rows = {row("b.md"), row("x10.PNG"), row("folder.png", true), row("x9.jpg"), row("a.md"),
                                 row("clip.mp4")};
  std::stable_sort(rows.begin(), rows.end(), coverLess);
  EXPECT_THAT(namesOf(rows), ElementsAre("clip.mp4", "x9.jpg", "x10.PNG", "a.md", "b.md", "folder.png"));
}

TEST(childPath, shelvesNameTheirPlacesAndWrappersAreLookedThrough) {
  tempFolder top;
  places shelf(top.str());
  diskStore disk(top.str(), "k");
  meta overShelf(shelf), overDisk(disk);
  treeEntry row;
  row.name = "notes";
  EXPECT_EQ(childPath(shelf, "", row), "p/notes");
  EXPECT_EQ(childPath(overShelf, "", row), "p/notes");
  EXPECT_EQ(childPath(shelf, "p", row), "p/notes");
  EXPECT_EQ(childPath(overDisk, "", row), "notes");
  EXPECT_EQ(childPath(disk, "a/b", row), "a/b/notes");
}

TEST(enrichWith, givesFilesTheirViewAndFoldersTheirCover) {
  useClientViews();
  tempFolder top;
  for (auto n : {"maze.js", "y.maze", "levels/maze.js", "levels/x.maze", "deck/index.deck", "page.html"})
    writeFile(top / n, "x");
  diskStore s(top.str(), "k");
  auto rows = *s.list("");
  enrichWith(nullptr, s, "", rows);
  EXPECT_EQ(rowNamed(rows, "y.maze")->view->name, "maze.js");
  EXPECT_EQ(rowNamed(rows, "page.html")->view, nullptr);
  EXPECT_EQ(rowNamed(rows, "maze.js")->view, nullptr);
  EXPECT_THAT(coverText(rowNamed(rows, "deck")->cover), ElementsAre("index.deck"));
  EXPECT_THAT(coverText(rowNamed(rows, "levels")->cover), ElementsAre("maze.js", "x.maze view=levels/maze.js"));
}

TEST(viewExts, theClientsViewModulesNameTheBuiltInExtensions) {
  auto all = loadViewExts(*diskTree(VASP_TOP "/src"));
  for (auto ext : {"html", "htm", "png", "mp3", "mid", "pdf", "svg", "obj", "zip", "csv", "xlsx", "docx", "idml",
                   "glyphs", "woff2", "json", "svelte", "md", "txt", "link", "timeline", "research", "book", "deck"})
    EXPECT_TRUE(all.contains(ext)) << ext;
  EXPECT_FALSE(all.contains("maze"));
  EXPECT_FALSE(all.contains("bin"));
  EXPECT_EQ(viewExtsIn("export default { ext: ['a1', 'B', \"c\", 'd e', 'f'], x: 'g' };\nconst ext:\n ['h']"),
            (std::set<std::string>{"a1", "f", "h"}));
  EXPECT_TRUE(mediaExt("obj"));
  EXPECT_FALSE(mediaExt("html"));
  EXPECT_TRUE(pageExt("deck"));
  EXPECT_FALSE(pageExt("htm"));
}

}  // namespace
}  // namespace vasp
