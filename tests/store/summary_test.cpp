// Change summaries against real repositories: edits, new files and folders, binary sizes, moves,
// ghosts of deleted files and folders, and places without git.
#include "store/summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "change_fixture.h"
#include "store/disk_store.h"
#include "store/stir.h"

namespace vasp {
namespace {

using testing::ElementsAre;

// workTree is one repository holding every kind of change, each in a folder of its own.
struct workTree : gitRepo {
  // The first state is committed, then the work tree is changed without a commit, so diffOf sees
  // every change below as against that commit.
  workTree() {
    put("edit/notes.md", lines(1, 10));
    put("deep/keep.md", "keep\n");
    put("pics/edited.png", binary(1000, 'a'));
    put("pics/gone.png", binary(1000, 'b'));
    put("a/notes.md", lines(1, 4));
    put("docs/keep.md", "keep\n");
    put("docs/old/x.md", lines(1, 2));
    put("docs/old/y.md", lines(1, 3));
    put(".env", "A=1\n");
    put("café.md", "one\n");
    commitAll("start");
    // +3 -1: line 5 replaced, two lines added at the end; an untracked file below.
    std::string edited = lines(1, 4) + "line five\n" + lines(6, 5) + "more\nmore\n";
    put("edit/notes.md", edited);
    put("edit/sub/new.txt", "new\n");
    put("deep/a/b/c/new.md", "deep\n");
    put("pics/edited.png", binary(1500, 'a'));
    // The file is removed from disk only, never through git, so it becomes a ghost row.
    fs::remove(top / "pics/gone.png");
    // After the rename only "a/ideas.md" shows up, as a new file, and "a/notes.md" leaves no
    // ghost.
    fs::rename(top / "a/notes.md", top / "a/ideas.md");
    // Removing docs/old drops 2 + 3 = 5 committed lines, which its ghost folder row reports as del
    // 5.
    fs::remove_all(top / "docs/old");
    put(".env", "A=2\n");
    put("café.md", "one\ntwo\n");
  }
};

// listed is the folder's rows enriched as a listing gives them.
std::vector<treeEntry> listed(store& s, const std::string& dir) {
  // The diff is taken before the listing. When there is none, enrichWith gets a null pointer, as
  // it does for a place without git.
  auto diff = diffOf(s);
  auto rows = s.list(dir);
  EXPECT_TRUE(rows.has_value());
  if (!rows) return {};
  enrichWith(diff ? &*diff : nullptr, s, dir, *rows);
  return *rows;
}

// Folder rows total what lies below them. pics reports +500 for the grown png plus -1000 for the
// deleted one, giving -500. A folder whose only changes are new files is itself marked new.
TEST(diffOf, summarisesEachRowOfEveryKindOfChange) {
  useClientViews();
  workTree w;
  diskStore s(w.dir, "k");
  struct {
    std::string dir, name, diff;
  } cases[] = {
      {"", "edit", R"({"add":3,"del":1})"},  // the folder totals the file; the new file below does not hide it
      {"edit", "notes.md", R"({"add":3,"del":1})"},
      {"edit", "sub", R"({"new":true})"},
      {"edit/sub", "new.txt", R"({"new":true})"},
      {"", "deep", R"({"new":true})"},  // only a new file deep below
      {"deep", "keep.md", ""},
      {"deep", "a", R"({"new":true})"},
      {"deep/a/b/c", "new.md", R"({"new":true})"},
      {"pics", "edited.png", R"({"bytes":500})"},
      {"pics", "gone.png", R"({"bytes":-1000,"gone":true})"},  // a ghost
      {"", "pics", R"({"bytes":-500})"},
      {"a", "ideas.md", R"({"new":true})"},  // moved, not deleted: no ghost of notes.md
      {"docs", "old", R"({"add":0,"del":5,"gone":true})"},
      {"docs", "keep.md", ""},
      {"", ".env", ""},  // dot rows are left bare
      {"", "café.md", R"({"add":1,"del":0})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.dir + " " + c.name);
    auto rows = listed(s, c.dir);
    auto* row = rowNamed(rows, c.name);
    ASSERT_NE(row, nullptr);
    // A row with no summary compares as the empty string, matching the "" entries in the table.
    EXPECT_EQ(row->diff.empty() ? "" : compact(toJSON(row->diff)), c.diff);
  }
  EXPECT_THAT(namesOf(listed(s, "a")), ElementsAre("ideas.md"));
  // The ghost folder "old" is listed among real rows, ahead of keep.md because folders sort before
  // plain files.
  EXPECT_THAT(namesOf(listed(s, "docs")), ElementsAre("old", "keep.md"));
  EXPECT_TRUE(rowNamed(listed(s, "docs"), "old")->dir);
  EXPECT_FALSE(rowNamed(listed(s, "pics"), "gone.png")->dir);
}

// gone lists deleted files, including each file inside a deleted folder. fresh names an untracked
// folder once ("deep/a", "edit/sub") rather than every file in it. bytes holds size changes: 1000
// to 1500 gives 500.
TEST(diffOf, reportsWhatGitSaysOnce) {
  workTree w;
  diskStore s(w.dir, "k");
  auto d = diffOf(s);
  ASSERT_TRUE(d.has_value());
  EXPECT_THAT(d->gone, ElementsAre("docs/old/x.md", "docs/old/y.md", "pics/gone.png"));
  EXPECT_THAT(std::vector<std::string>(d->fresh.begin(), d->fresh.end()),
              ElementsAre("a/ideas.md", "deep/a", "edit/sub"));
  EXPECT_FALSE(d->stats.contains("a/notes.md"));
  EXPECT_EQ(d->bytes.at("pics/edited.png"), 500);
  EXPECT_EQ(d->bytes.at("pics/gone.png"), -1000);
}

// Paths in the diff are relative to the place, and changes elsewhere in the repository are left
// out. A place inside an untracked folder sees all its rows as new.
TEST(diffOf, aPlaceInsideItsRepositoryCountsOnlyWhatLiesBelowIt) {
  workTree w;
  diskStore docs(w.dir + "/docs", "d"), edit(w.dir + "/edit", "e"), fresh(w.dir + "/deep/a", "n");
  auto d = diffOf(docs);
  ASSERT_TRUE(d.has_value());
  EXPECT_THAT(d->gone, ElementsAre("old/x.md", "old/y.md"));
  EXPECT_TRUE(d->fresh.empty());
  EXPECT_THAT(namesOf(listed(docs, "")), ElementsAre("old", "keep.md")) << "no ghosts from above the place";
  EXPECT_EQ(compact(toJSON(rowNamed(listed(docs, ""), "old")->diff)), R"({"add":0,"del":5,"gone":true})");

  auto e = listed(edit, "");
  EXPECT_EQ(compact(toJSON(rowNamed(e, "notes.md")->diff)), R"({"add":3,"del":1})");
  EXPECT_EQ(compact(toJSON(rowNamed(e, "sub")->diff)), R"({"new":true})");

  // A folder git has never seen: everything in it is new.
  EXPECT_EQ(compact(toJSON(rowNamed(listed(fresh, ""), "b")->diff)), R"({"new":true})");
}

// Dot rows stay bare even when changed, as .env is. A dot folder holding a picture gets no view
// and no cover.
TEST(diffOf, dotRowsGetNoSummaryViewOrCover) {
  useClientViews();
  workTree w;
  w.put("env.js", "export default () => ''\n");
  w.put(".tools/pic.png", binary(10, 'x'));
  diskStore s(w.dir, "k");
  auto rows = listed(s, "");
  for (auto name : {".env", ".tools"}) {
    SCOPED_TRACE(name);
    auto* row = rowNamed(rows, name);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->diff.empty());
    EXPECT_EQ(row->view, nullptr);
    EXPECT_TRUE(row->cover.empty());
  }
}

// Without git, diffOf has no value, yet listing and stirPayload still work. stirPayload's rows for
// "a" equal a plain listing of "a". A committed repository with nothing changed also gives no
// summary.
TEST(diffOf, noGitOrNothingChangedGivesNoSummaryAndTheListingStillSucceeds) {
  tempFolder plain;
  writeFile(plain / "a/b.md", "b\n");
  diskStore bare(plain.str(), "k");
  EXPECT_FALSE(diffOf(bare).has_value());
  auto rows = listed(bare, "");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].diff.empty());
  auto payload = stirPayload(plain.str(), "k", {"a/b.md"});
  auto want = parseJSON(toJSON(*bare.list("a")));
  EXPECT_EQ(payload["dirs"].as_object()["a"], *want);  // the rows as a listing has them, without summaries

  gitRepo clean;
  clean.put("x.md", "x\n");
  clean.commitAll("x");
  diskStore s(clean.dir, "k");
  EXPECT_FALSE(diffOf(s).has_value());
}

// A "-" count for a binary file gives the default zero counts. Renames resolve to the new path,
// and an empty brace side drops its segment and slash, so "src/{lib => }/a.txt" becomes
// "src/a.txt". Quoted names are unquoted, and a tab after the second one stays in the name.
TEST(parseNumstat, readsCountsRenamesAndQuotedNames) {
  struct {
    std::string line, path;
    lineCount want;
  } cases[] = {
      {"3\t1\tsrc/a.txt", "src/a.txt", {3, 1}},
      {"-\t-\tpic.png", "pic.png", {}},
      {"0\t0\tsrc/{old => new}/a.txt", "src/new/a.txt", {0, 0}},
      {"1\t0\tsrc/{lib => }/a.txt", "src/a.txt", {1, 0}},
      {"1\t0\t{a => b}/c/{d => e}.md", "b/c/e.md", {1, 0}},
      {"2\t2\told.md => new.md", "new.md", {2, 2}},
      {"1\t0\t\"caf\\303\\251.md\"", "café.md", {1, 0}},
      {"1\t0\t\"a\\\"b.md\" => \"c\\303\\251.md\"", "cé.md", {1, 0}},
      {"1\t2\ttab\there", "tab\there", {1, 2}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = parseNumstat(c.line + "\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.begin()->first, c.path);
    EXPECT_EQ(got.begin()->second, c.want);
  }
  // A line without a path, an empty line and one without counts all give no entry.
  EXPECT_TRUE(parseNumstat("3\t1\n\nnothing\n").empty());
}

// Only a whole quoted name made of valid escapes is decoded. Octal needs three digits and must fit
// a byte, so "\477" is refused. A lone quote, an unknown escape, a trailing backslash or a quote
// inside come back unchanged.
TEST(gitUnquote, decodesQuotedNamesAndLeavesEverythingElse) {
  struct {
    std::string in, want;
  } cases[] = {
      {R"("caf\303\251")", "café"},     {R"("a\tb\\c\"d")", "a\tb\\c\"d"}, {"plain", "plain"},
      {R"("")", ""},                    {"\"", "\""},                     {R"("bad\q")", R"("bad\q")"},
      {R"("short\30")", R"("short\30")"}, {R"("trail\")", R"("trail\")"}, {R"("a"b")", R"("a"b")"},
      {R"("\477")", R"("\477")"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(gitUnquote(c.in), c.want);
  }
}

// ghosts takes the gone paths below the folder, cut to their next segment, once per name, in the
// order of gone. A name with more segments below becomes a folder, and names already among the
// given rows are skipped. "docsmore/q.md" is not below "docs", since the match is on whole
// segments.
TEST(treeDiff, ghostsFollowGoneOncePerNameAndSkipListedRows) {
  treeDiff d;
  d.gone = {"docs/old/x.md", "docs/old/y.md", "docs/z.md", "docs/here.md", "top.md", "docsmore/q.md"};
  treeEntry here;
  here.name = "here.md";
  auto rows = d.ghosts("docs", {here});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "old");
  EXPECT_TRUE(rows[0].dir);
  EXPECT_EQ(rows[1].name, "z.md");
  EXPECT_FALSE(rows[1].dir);
  EXPECT_THAT(namesOf(d.ghosts("", {})), ElementsAre("docs", "top.md", "docsmore"));
}

// dirsOf gives the root and every folder above each path once, root first. No paths gives no
// folders, not even the root.
TEST(stirPayload, listsEveryFolderAboveTheChangedPathsOnce) {
  struct {
    std::vector<std::string> paths, dirs;
  } cases[] = {
      {{"a/b/c.md", "a/d.md", "e.md"}, {"", "a", "a/b"}},
      {{"z/y.md", "b.md"}, {"", "z"}},
      {{}, {}},
  };
  for (auto& c : cases) EXPECT_EQ(dirsOf(c.paths), c.dirs);

  useClientViews();
  workTree w;
  auto payload = stirPayload(w.dir, "k", {"edit/notes.md", "gone/nowhere/x.md"});
  EXPECT_EQ(compact(toJSON(payload["paths"])), R"(["edit/notes.md","gone/nowhere/x.md"])");
  auto& dirs = payload["dirs"].as_object();
  // The folders under "gone" do not exist, so only "" and "edit" appear. rows[1] is notes.md
  // because the folder "sub" sorts before it.
  EXPECT_EQ(dirs.size(), 2u);  // "", "edit"; the missing folders cannot be listed
  auto rows = dirs["edit"].as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(compact(toJSON(rows[1].as_object()["diff"])), R"({"add":3,"del":1})");
}

}  // namespace
}  // namespace vasp
