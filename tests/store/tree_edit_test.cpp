// Writes of a place's tree: woven file PUTs, folder PUTs, moves beside taken names, deletes, and the
// refusals with their messages and statuses.
#include <gtest/gtest.h>

#include "base/recorder.h"
#include "live/events.h"
#include "outline/blob.h"
#include "store/disk_store.h"
#include "store/tree_body.h"
#include "store/tree_edit.h"
#include "store/tree_lands.h"
#include "store/tree_shelf.h"
#include "tests/store/store_fixture.h"

namespace vasp {
namespace {

// edit records a request for method at "/" plus path, with a trailing slash when folder is set,
// adds each header pair, runs treeEdit with the given event stream name, and ends the response
// before returning it. For example, edit(s, "PUT", "new/inner", "", true) targets "/new/inner/".
recorded edit(store& s, std::string method, std::string path, std::string body = "", bool folder = false,
              std::vector<std::pair<std::string, std::string>> head = {}, std::string stream = "") {
  auto r = record(method, "/" + path + (folder ? "/" : ""), std::move(body));
  // Headers are added before treeEdit runs, so Accept and Base already shape the answer and the
  // write.
  for (auto& [k, v] : head) r.req.head.add(k, v);
  treeEdit(*r.res, r.req, s, stream, path, folder);
  // Every test reads rec only after the response has been ended here.
  r.res->end();
  return r;
}

// roomy is a disk store with a fixed storage room, as a cloud repository has.
struct roomy : diskStore {
  // roomy passes the same "k" as the plain disk stores and starts with the room it is given. The
  // tests use 0 for a store with no room and 3 for one that takes "abc" but refuses "four".
  roomy(std::string root, int64_t room) : diskStore(std::move(root), "k"), left(room) {}
  // left is never lowered here, so the room stays the same across every write in a test.
  int64_t room() override { return left; }
  int64_t left;
};

TEST(treeEdit, putsFilesAndWeavesAWriteAgainstTheVersionItsWriterRead) {
  tempFolder t;
  gitIn(t.str(), {"init", "-q"});
  diskStore s(t.str(), "k");
  std::string base = "one\ntwo\nthree\n";
  // With the JSON Accept header the PUT answers 200 and the file's row. The later PUTs without it
  // answer 204 with no body.
  auto first = edit(s, "PUT", "f.txt", base, false, {{"Accept", "application/json"}});
  EXPECT_EQ(first.rec->code, 200);
  EXPECT_NE(first.rec->out.find("\"name\":\"f.txt\""), std::string::npos) << first.rec->out;
  EXPECT_EQ(readFile(t / "f.txt"), base);

  // Someone else changes the last line; a writer who read `base` changes the first.
  EXPECT_EQ(edit(s, "PUT", "f.txt", "one\ntwo\nTHREE\n").rec->code, 204);
  // Base is the blob id of the text this writer read. One change touches the last line and the
  // other the first, so weaving keeps both and gives "ONE\ntwo\nTHREE\n".
  edit(s, "PUT", "f.txt", "ONE\ntwo\nthree\n", false, {{"Base", blobID(base)}});
  EXPECT_EQ(readFile(t / "f.txt"), "ONE\ntwo\nTHREE\n");

  // Without a base the write replaces, and a new file lands in new folders.
  edit(s, "PUT", "f.txt", "plain\n");
  EXPECT_EQ(readFile(t / "f.txt"), "plain\n");
  // Neither a nor a/b exists yet, so the write must make both folders.
  EXPECT_EQ(edit(s, "PUT", "a/b/c.txt", "deep").rec->code, 204);
  EXPECT_EQ(readFile(t / "a/b/c.txt"), "deep");
}

TEST(treeEdit, putsFoldersAndAnswersTheirRow) {
  tempFolder t;
  diskStore s(t.str(), "k");
  // The JSON row names only the last step, "inner", with size 0, even though the path is two
  // folders deep.
  auto made = edit(s, "PUT", "new/inner", "", true, {{"Accept", "application/json"}});
  EXPECT_EQ(made.rec->code, 200);
  EXPECT_EQ(made.rec->out, "{\"name\":\"inner\",\"dir\":true,\"size\":0}\n");
  EXPECT_TRUE(fs::is_directory(t / "new/inner"));
  // A body made only of spaces and a newline counts as empty, so a plain folder is made.
  EXPECT_EQ(edit(s, "PUT", "other", "  \n", true).rec->code, 204) << "white space is an empty body";
  EXPECT_TRUE(fs::is_directory(t / "other"));

  // A non-empty folder body asks to bring a place in. A disk store is not a shelf, so the answer
  // is the plain 404 text.
  auto planted = edit(s, "PUT", "place", "https://example.com/x", true);
  EXPECT_EQ(planted.rec->code, 404) << "only a shelf brings places in";
  EXPECT_EQ(planted.rec->out, "404 page not found\n");
}

// aShelf is a shelf tree that records what it was asked to make.
struct aShelf : shut, shelfTree {
  // shelved hands back this same object, so every bear, plant and drop lands in made and how.
  shelf& shelved() override { return *this; }
  // list ignores the path it is given and answers one folder row per name in made, keyed "o/" plus
  // the name. Names from bear and plant, or names set directly, therefore show as taken.
  result<std::vector<treeEntry>> list(std::string_view) override {
    std::vector<treeEntry> rows;
    for (auto& n : made) {
      treeEntry row;
      row.name = n;
      row.key = "o/" + n;
      row.dir = true;
      rows.push_back(std::move(row));
    }
    return rows;
  }
  result<> bear(std::string_view name, std::string_view from) override {
    made.push_back(std::string(name));
    how.push_back("bear " + std::string(from));
    return {};
  }
  result<> plant(std::string_view name, std::string_view from) override {
    made.push_back(std::string(name));
    how.push_back("plant " + std::string(from));
    return {};
  }
  // drop logs the path but leaves made alone.
  result<> drop(std::string_view path) override {
    how.push_back("drop " + std::string(path));
    return {};
  }
  // made holds the names that list reports; how is the call log in call order, compared whole at
  // the end of the test.
  std::vector<std::string> made, how;
};

TEST(treeEdit, makesPlacesOnAShelfByIdentityOrByAddress) {
  aShelf s;
  std::string id = "0123abcd-4567-89ab-cdef-0123456789ab";
  // The body has the dash-grouped hex form that isIdentity accepts, so the log expects "bear "
  // plus id.
  EXPECT_EQ(edit(s, "PUT", "fresh", id, true).rec->code, 204);
  // An "@owner/name" body goes to plant. The key "o/copy" in the answer can only come from list,
  // so the answered row is read back from the shelf after planting.
  EXPECT_EQ(edit(s, "PUT", "copy", "@bob/notes", true, {{"Accept", "application/json"}}).rec->out,
            "{\"name\":\"copy\",\"key\":\"o/copy\",\"dir\":true,\"size\":0}\n");
  // A two-step place name is refused with 404 before bear or plant runs, as the final log shows.
  EXPECT_EQ(edit(s, "PUT", "a/b", "@bob/notes", true).rec->code, 404) << "places sit at the shelf's top";
  // On a shelf the empty path is the account itself and logs "drop " with no path. On a disk store
  // the same DELETE is "bad path".
  EXPECT_EQ(edit(s, "DELETE", "").rec->code, 204) << "a shelf's own DELETE removes the account";
  EXPECT_EQ(s.how, (std::vector<std::string>{"bear " + id, "plant @bob/notes", "drop "}));
  // A non-hex letter in the last group fails, and so does a dash moved one place to the right.
  EXPECT_FALSE(isIdentity("0123abcd-4567-89ab-cdef-0123456789aG"));
  EXPECT_FALSE(isIdentity("0123abcd4-567-89ab-cdef-0123456789ab"));
}

TEST(treeEdit, movesLandBesideTakenNamesAndAreAnnounced) {
  tempFolder t;
  writeFile(t / "a.txt", "a");
  writeFile(t / "c.txt", "c");
  writeFile(t / "B.TXT", "b");
  writeFile(t / "x/in", "in");
  diskStore s(t.str(), "k");
  std::string stream = "tree-edit-test-stream";
  // before is the stream's position ahead of this test, so the later logSince sees only this
  // test's events.
  auto before = logSince(stream, 0).current;

  // The body " b.txt\n" is trimmed to b.txt. No file has exactly that name, but B.TXT holds it
  // when case is ignored, so the move counts on to "b 2.txt".
  auto moved = edit(s, "MOVE", "a.txt", " b.txt\n", false, {{"Accept", "application/json"}}, stream);
  EXPECT_EQ(moved.rec->code, 200);
  EXPECT_NE(moved.rec->out.find("\"name\":\"b 2.txt\""), std::string::npos) << moved.rec->out;
  EXPECT_EQ(readFile(t / "b 2.txt"), "a");
  // Exactly one event: the move, whose "to" is the name it actually landed at, not the name that
  // was asked for.
  auto events = logSince(stream, before);
  ASSERT_EQ(events.events.size(), 1u);
  auto ev = parseJSON(events.events[0].msg)->as_object();
  EXPECT_EQ(ev.at("type").as_string(), "moved");
  EXPECT_EQ(ev.at("from").as_string(), "a.txt");
  EXPECT_EQ(ev.at("to").as_string(), "b 2.txt");

  // Now b.txt (held by B.TXT) and "b 2.txt" are both taken, so c.txt lands at "b 3.txt".
  EXPECT_EQ(edit(s, "MOVE", "c.txt", "b.txt").rec->code, 204);
  EXPECT_EQ(readFile(t / "b 3.txt"), "c");
  // The only holder of b.txt is B.TXT itself, so the rename keeps the asked name instead of
  // counting on.
  EXPECT_EQ(edit(s, "MOVE", "B.TXT", "b.txt").rec->code, 204) << "a change of case moves onto itself";
  EXPECT_EQ(readFile(t / "b.txt"), "b");
  // Moving the folder makes the missing y above z, and x's contents come along.
  EXPECT_EQ(edit(s, "MOVE", "x", "y/z").rec->code, 204);
  EXPECT_EQ(readFile(t / "y/z/in"), "in");

  struct {
    std::string path, dest;
    int code;
    std::string out;
  } refused[] = {
      {"y", "y/z/w", 400, "bad destination\n"}, {"y", "y", 400, "bad destination\n"},
      {"y", "", 400, "bad destination\n"},      {"y", "a/../b", 400, "bad destination\n"},
      {"y", "z/.git/x", 400, "bad destination\n"}, {"gone", "here", 409, "could not move\n"},
  };
  // The cases refuse a move into its own inside, onto itself, to an empty destination, through
  // "..", or into a .git step, all with 400, and a missing source with 409. The stream is passed
  // here too, so a refusal must not add to the count checked above.
  for (auto& c : refused) {
    SCOPED_TRACE(c.dest);
    auto r = edit(s, "MOVE", c.path, c.dest, false, {}, stream);
    EXPECT_EQ(r.rec->code, c.code);
    EXPECT_EQ(r.rec->out, c.out);
  }
  EXPECT_TRUE(fs::is_directory(t / "y/z")) << "refused moves leave things where they were";
}

TEST(landsAt, countsOnBesideTakenNames) {
  tempFolder t;
  // The names mix cases and numbers on purpose: "Notes 2.md" takes "notes 2.md" when case is
  // ignored, and ".env" has no extension to count before.
  for (auto n : {"notes.md", "Notes 2.md", "notes 5.md", ".env", "d/x", "plain", "v1.0.tar"}) writeFile(t / n, "");
  diskStore s(t.str(), "k");
  struct {
    std::string dest, from, want;
  } cases[] = {
      {"free.md", "a", "free.md"},        {"notes.md", "a", "notes 3.md"},  {"notes 2.md", "a", "notes 3.md"},
      {"notes 5.md", "a", "notes 6.md"},  {"NOTES.MD", "notes.md", "NOTES.MD"}, {".env", "a", ".env 2"},
      {"plain", "a", "plain 2"},          {"d/x", "a", "d/x 2"},            {"v1.0.tar", "a", "v1.0 2.tar"},
      {"nowhere/x", "a", "nowhere/x"},
  };
  // Each case is (destination, moving path, expected). notes.md and Notes 2.md are taken, so the
  // result is "notes 3.md". "notes 5.md" counts on to 6. NOTES.MD is held only by the mover, so it
  // stays. The number goes before the last extension, as in "v1.0 2.tar". A destination in a
  // missing folder is free.
  for (auto& c : cases) {
    SCOPED_TRACE(c.dest);
    EXPECT_EQ(landsAt(s, c.dest, c.from), c.want);
  }
  aShelf shelf;
  shelf.made = {"site", "site-2"};
  // On a shelf the counter joins with a dash: "site" and "site-2" are taken, so the next is
  // "site-3".
  EXPECT_EQ(landsAt(shelf, "site", "other"), "site-3") << "place names take a dash";
}

TEST(treeEdit, deletesAndRefusesWithTheWritesMessages) {
  tempFolder t;
  writeFile(t / "a.txt", "a");
  writeFile(t / "d/e.txt", "e");
  writeFile(t / "index.html", "<html><body><h1>x</h1></body></html>");
  diskStore s(t.str(), "k");
  // The folder goes with the file inside it.
  EXPECT_EQ(edit(s, "DELETE", "d").rec->code, 204);
  EXPECT_FALSE(fs::exists(t / "d"));

  // full and small wrap the same folder as s, so only the room differs between them.
  roomy full(t.str(), 0), small(t.str(), 3);
  struct {
    store* s;
    std::string method, path, body;
    int code;
    std::string out;
  } cases[] = {
      {&s, "PUT", "", "x", 400, "bad path\n"},
      {&s, "MOVE", "", "x", 400, "bad path\n"},
      {&s, "DELETE", "", "", 400, "bad path\n"},
      {&s, "PUT", "index.html/html[0]", "x", 405, "a node changes when its file does\n"},
      {&s, "DELETE", "index.html/html[0]/body[0]", "", 405, "a node changes when its file does\n"},
      {&s, "POST", "a.txt", "", 405, "method not allowed\n"},
      {&s, "DELETE", "missing", "", 404, "404 page not found\n"},
      {&full, "PUT", "new.txt", "x", 402, "storage limit reached\n"},
      {&small, "PUT", "new.txt", "four", 402, "storage limit reached\n"},
  };
  // The empty path is refused for every method, and a path into a node of index.html cannot be
  // changed directly. The room cases check that 0 room refuses even a one-byte body and that
  // "four" does not fit in 3.
  for (auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = edit(*c.s, c.method, c.path, c.body);
    EXPECT_EQ(r.rec->code, c.code);
    EXPECT_EQ(r.rec->out, c.out);
  }
  // Neither refused write left new.txt behind.
  EXPECT_FALSE(fs::exists(t / "new.txt")) << "a write refused for room writes nothing";
  // "abc" is 3 bytes, exactly the room, so a body equal to the room is accepted.
  EXPECT_EQ(edit(small, "PUT", "new.txt", "abc").rec->code, 204) << "a body within the room lands";
}

}  // namespace
}  // namespace vasp
