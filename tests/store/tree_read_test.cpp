// Reads of a place's tree: folder listings with their card, outlines, node reads, whole files with
// their validators and ranges, revisions, site pages and the place's own 404 page.
#include <gtest/gtest.h>

#include "base/recorder.h"
#include "outline/blob.h"
#include "store/disk_store.h"
#include "store/history.h"
#include "store/tree_file.h"
#include "store/tree_folder.h"
#include "store/tree_read.h"
#include "store/tree_sheets.h"
#include "tests/store/store_fixture.h"

namespace vasp {
namespace {

// revisions answers FILE@REV the way the metadata store in front of every place does.
struct revisions : diskStore {
  using diskStore::diskStore;
  result<std::string> read(std::string_view p) override {
    auto d = diskStore::read(p);
    if (d || !atRef(p)) return d;
    return readAtRef(*this, p);
  }
};

// Unlike edit, ask runs no handler; each test calls its handler and ends the response itself.
recorded ask(std::string method, std::string target, std::vector<std::pair<std::string, std::string>> head = {}) {
  auto r = record(std::move(method), std::move(target));
  for (auto& [k, v] : head) r.req.head.add(k, v);
  return r;
}

// tagOf wraps a value in double quotes, the form the ETag headers are compared in.
std::string tagOf(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A non-object answer fails the test, yet still returns an empty object so the caller's further
// checks can run.
boost::json::object parsed(const std::string& out) {
  auto v = parseJSON(out);
  EXPECT_TRUE(v && v->is_object()) << out;
  return v && v->is_object() ? v->as_object() : boost::json::object{};
}

// rowNames answers the rows' names in the order given, and is empty when there is no "rows" key.
std::vector<std::string> rowNames(const boost::json::object& o) {
  std::vector<std::string> names;
  if (auto* rows = o.if_contains("rows"))
    for (auto& row : rows->as_array()) names.emplace_back(row.as_object().at("name").as_string());
  return names;
}

const std::vector<std::pair<std::string, std::string>> json = {{"Accept", "application/json"}};

TEST(treeFolder, listsRowsInNaturalOrderWithTheCardOnlyAtTheTop) {
  tempFolder t;
  // The names make byte order and natural order differ: file2 against file10, and a9 against a10.
  for (auto n : {"file10.txt", "file2.txt", "index.html", "docs/b.md", "docs/a10.md", "docs/a9.md", "Zed/x"})
    writeFile(t / n, "x");
  diskStore s(t.str(), "k");

  auto top = ask("GET", "/", json);
  treeFolder(*top.res, top.req, s, "", {});
  top.res->end();
  auto o = parsed(top.rec->out);
  EXPECT_EQ(top.rec->code, 200);
  EXPECT_EQ(top.rec->head().get("Content-Type"), "application/json");
  // index.html comes first, then the folders, then the other files, with digit runs compared as
  // numbers, so file2 precedes file10.
  EXPECT_EQ(rowNames(o), (std::vector<std::string>{"index.html", "docs", "Zed", "file2.txt", "file10.txt"}));
  // Only the top listing carries the card, whose "disk" field is the store's root.
  EXPECT_EQ(o.at("disk").as_string(), t.str()) << "the card heads the place's top";

  auto sub = ask("GET", "/docs/", json);
  treeFolder(*sub.res, sub.req, s, "docs", {});
  sub.res->end();
  auto d = parsed(sub.rec->out);
  EXPECT_EQ(rowNames(d), (std::vector<std::string>{"a9.md", "a10.md", "b.md"}));
  EXPECT_EQ(d.size(), 1u) << "a sub-folder answers rows only: " << sub.rec->out;
}

TEST(treeFolder, answersOutlinesOfFilesAndRefusesWhatIsNotThere) {
  tempFolder t;
  writeFile(t / "notes.md", "# One\n\ntext\n\n# Two\n");
  // Three raw bytes including a NUL, a file with nothing to outline, so its rows are empty.
  writeFile(t / "blob.bin", std::string("\x00\x01\x02", 3));
  diskStore s(t.str(), "k");
  struct {
    std::string path;
    int code;
    std::string body;  // the whole answer, or "" to check rows are present
  } cases[] = {
      {"notes.md", 200, ""},
      {"blob.bin", 200, "{\"rows\":[]}\n"},
      {"notes.md/h1[7]", 404, "no such path\n"},
      {"missing", 404, "404 page not found\n"},
      {"notes.md/zz", 404, "no such path\n"},
  };
  // The outline's indexes count all siblings, not each tag: h1[0], p[1], h1[2]. A missing node
  // step answers "no such path", but a missing file answers the plain 404.
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = ask("GET", "/" + c.path + "/", json);
    treeFolder(*r.res, r.req, s, c.path, {});
    r.res->end();
    EXPECT_EQ(r.rec->code, c.code);
    if (!c.body.empty()) {
      EXPECT_EQ(r.rec->out, c.body);
    } else {
      auto o = parsed(r.rec->out);
      EXPECT_EQ(o.size(), 1u) << "an outline has no card";
      EXPECT_EQ(rowNames(o), (std::vector<std::string>{"h1[0]", "p[1]", "h1[2]"})) << r.rec->out;
    }
  }
}

TEST(treeRead, servesOnlyTheNodesBytesWithItsBlobAsETagAndRanges) {
  tempFolder t;
  std::string page = "<!doctype html><html><body><h1>Hi</h1><p>one</p></body></html>";
  writeFile(t / "index.html", page);
  diskStore s(t.str(), "k");

  auto outline = ask("GET", "/index.html/", json);
  treeFolder(*outline.res, outline.req, s, "index.html", {});
  outline.res->end();
  ASSERT_EQ(outline.rec->code, 200) << outline.rec->out;

  // Find the h1 through the outline itself, so the test follows the reader's own step names.
  auto find = [&](std::string path) {
    auto r = ask("GET", "/" + path);
    // treeRead answers true whenever the path names a node inside a file, including a node that
    // does not exist.
    EXPECT_TRUE(treeRead(*r.res, r.req, s, path));
    r.res->end();
    return r;
  };
  auto h1 = find("index.html/html[0]/body[0]/h1[0]");
  ASSERT_EQ(h1.rec->code, 200) << h1.rec->out;
  std::string want = "<h1>Hi</h1>";
  // Only the element's own bytes are sent, cut out of the page.
  EXPECT_EQ(h1.rec->out, want);
  // The ETag is the blob id of the node's bytes, not of the whole page.
  EXPECT_EQ(h1.rec->head().get("ETag"), tagOf(blobID(want)));
  EXPECT_EQ(h1.rec->head().get("Content-Encoding"), "identity");
  EXPECT_NE(h1.rec->head().get("Content-Type").find("text/html"), std::string::npos);

  // Sending back the node's tag gets 304 with no body.
  auto again = ask("GET", "/index.html/html[0]/body[0]/h1[0]", {{"If-None-Match", tagOf(blobID(want))}});
  EXPECT_TRUE(treeRead(*again.res, again.req, s, "index.html/html[0]/body[0]/h1[0]"));
  again.res->end();
  EXPECT_EQ(again.rec->code, 304);
  EXPECT_EQ(again.rec->out, "");

  // In "<h1>Hi</h1>", offsets 0 to 3 are "<h1>", so bytes 4 to 5 are "Hi".
  auto part = ask("GET", "/index.html/html[0]/body[0]/h1[0]", {{"Range", "bytes=4-5"}});
  EXPECT_TRUE(treeRead(*part.res, part.req, s, "index.html/html[0]/body[0]/h1[0]"));
  part.res->end();
  EXPECT_EQ(part.rec->code, 206);
  EXPECT_EQ(part.rec->out, "Hi");

  auto gone = find("index.html/html[0]/body[0]/h1[3]");
  EXPECT_EQ(gone.rec->code, 404);
  EXPECT_EQ(gone.rec->out, "404 page not found\n");

  // A whole file, a node under a missing file, and a path with no node step all make treeRead
  // answer false without sending anything.
  for (std::string notNode : {"index.html", "missing/h1[0]", "dir/x"}) {
    auto r = ask("GET", "/" + notNode);
    EXPECT_FALSE(treeRead(*r.res, r.req, s, notNode)) << notNode;
    EXPECT_EQ(r.rec->sends, 0) << notNode;
  }
}

TEST(treeFile, servesFilesWithTheirBlobAsETagConditionallyAndInRanges) {
  tempFolder t;
  writeFile(t / "a.txt", "hello world");
  diskStore s(t.str(), "k");
  std::string tag = tagOf(blobID("hello world"));
  struct {
    std::vector<std::pair<std::string, std::string>> head;
    int code;
    std::string out;
  } cases[] = {
      {{}, 200, "hello world"},
      {{{"If-None-Match", tag}}, 304, ""},
      {{{"If-None-Match", "\"other\""}}, 200, "hello world"},
      {{{"Range", "bytes=6-"}}, 206, "world"},
  };
  // Every answer carries the blob ETag and no-cache, including the 304. "bytes=6-" of "hello
  // world" starts after the space, giving "world".
  for (auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = ask("GET", "/a.txt", c.head);
    treeFile(*r.res, r.req, s, "a.txt", false);
    r.res->end();
    EXPECT_EQ(r.rec->code, c.code);
    EXPECT_EQ(r.rec->out, c.out);
    EXPECT_EQ(r.rec->head().get("ETag"), tag);
    EXPECT_EQ(r.rec->head().get("Cache-Control"), "no-cache");
  }
}

TEST(treeFile, findsSitePagesAndAnswersTheRootsOwn404ToBrowsers) {
  tempFolder t;
  writeFile(t / "about.html", "about page");
  writeFile(t / "blog/index.html", "blog index");
  writeFile(t / "index.html", "home");
  diskStore s(t.str(), "k");
  struct {
    std::string path;
    bool folder;
    std::string accept;
    int code;
    std::string out;
  } cases[] = {
      {"", true, "", 200, "home"},
      {"about", false, "", 200, "about page"},
      {"blog", false, "", 200, "blog index"},
      {"blog", true, "", 200, "blog index"},
      {"nope", false, "text/html", 404, "404 page not found\n"},
  };
  // An empty folder path serves index.html, "about" finds about.html, and "blog" finds
  // blog/index.html with or without the slash. With no 404.html, even an HTML reader gets the
  // plain text.
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = ask("GET", "/" + c.path, {{"Accept", c.accept}});
    treeFile(*r.res, r.req, s, c.path, c.folder);
    r.res->end();
    EXPECT_EQ(r.rec->code, c.code);
    EXPECT_EQ(r.rec->out, c.out);
  }

  // Once the root has 404.html, a reader accepting HTML gets its content, still with status 404. A
  // JSON reader keeps the plain text.
  writeFile(t / "404.html", "<p>lost</p>");
  for (auto [accept, code, out] : {std::tuple{"text/html,*/*", 404, "<p>lost</p>"},
                                   std::tuple{"application/json", 404, "404 page not found\n"}}) {
    auto r = ask("GET", "/nope", {{"Accept", accept}});
    treeFile(*r.res, r.req, s, "nope", false);
    r.res->end();
    EXPECT_EQ(r.rec->code, code) << accept;
    EXPECT_EQ(r.rec->out, out) << accept;
    if (std::string(out) == "<p>lost</p>") {
      EXPECT_EQ(r.rec->head().get("Content-Type"), "text/html; charset=utf-8");
    }
  }
}

TEST(treeFile, servesRevisionsThatCannotChangeForAYear) {
  tempFolder t;
  writeFile(t / "n.md", "committed\n");
  gitIn(t.str(), {"init", "-q"});
  gitIn(t.str(), {"add", "."});
  gitIn(t.str(), {"commit", "-q", "-m", "one"});
  // Only the first 40 characters of git's output are kept, dropping the trailing newline.
  std::string hash = gitIn(t.str(), {"rev-parse", "HEAD"}).substr(0, 40);
  // The working file changes after the commit, so the committed and current texts differ.
  writeFile(t / "n.md", "changed\n");
  writeFile(t / "me@home.txt", "a real file\n");
  revisions s(t.str(), "k");
  std::string year = "public, max-age=31536000";
  std::string id = rowID(s, "n.md");
  ASSERT_FALSE(id.empty());
  struct {
    std::string path;
    int code;
    std::string out, etag, cache;
  } cases[] = {
      {"n.md@head", 200, "committed\n", "\"head\"", year},
      {"n.md@" + hash, 200, "committed\n", tagOf(hash), year},
      {"n.md@" + id, 200, "changed\n", tagOf(id), year},
      {"n.md@stale", 200, "changed\n", tagOf(blobID("changed\n")), "no-cache"},
      {"gone.md@head", 404, "404 page not found\n", "", ""},
      {"me@home.txt", 200, "a real file\n", tagOf(blobID("a real file\n")), "no-cache"},
  };
  // A commit ref (head or a hash) reads the committed text, and the row id reads the current text.
  // All three are cached for a year with the ref itself as the ETag. An unknown ref answers the
  // current text with its blob ETag and no-cache, while a missing file gets no ETag at all.
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = ask("GET", "/" + c.path);
    treeFile(*r.res, r.req, s, c.path, false);
    r.res->end();
    EXPECT_EQ(r.rec->code, c.code);
    EXPECT_EQ(r.rec->out, c.out);
    EXPECT_EQ(r.rec->head().get("ETag"), c.etag);
    EXPECT_EQ(r.rec->head().get("Cache-Control"), c.cache);
  }

  // "@log" answers JSON that includes the commit hash, and it is never cached for long.
  auto log = ask("GET", "/n.md@log");
  treeFile(*log.res, log.req, s, "n.md@log", false);
  log.res->end();
  EXPECT_EQ(log.rec->code, 200);
  EXPECT_EQ(log.rec->head().get("Content-Type"), "application/json");
  EXPECT_NE(log.rec->out.find(hash), std::string::npos) << log.rec->out;
  EXPECT_EQ(log.rec->head().get("Cache-Control"), "no-cache");
}

TEST(treeFile, keepsWhatAJSONReaderSawSoItsEditCanBeWoven) {
  tempFolder t;
  gitIn(t.str(), {"init", "-q"});
  writeFile(t / "a.txt", "seen by the reader\n");
  diskStore s(t.str(), "k");
  auto r = ask("GET", "/a.txt", json);
  treeFile(*r.res, r.req, s, "a.txt", false);
  r.res->end();
  // After a JSON read, the bytes the reader saw are in git's object store under their blob id.
  // That lets a later PUT naming that Base be woven.
  EXPECT_EQ(gitIn(t.str(), {"cat-file", "blob", blobID("seen by the reader\n")}), "seen by the reader\n");
}

TEST(treeSheets, answersOnlyTableFilesForJSONReaders) {
  tempFolder t;
  // The extension alone decides, and without regard to case, since the content is not a table.
  writeFile(t / "t.DB", "not a database, not a workbook");
  writeFile(t / "a.txt", "x");
  diskStore s(t.str(), "k");
  struct {
    std::string path;
    bool json, answered;
  } cases[] = {
      {"t.DB", true, true}, {"t.DB", false, false}, {"a.txt", true, false}, {"gone.xlsx", true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = ask("GET", "/" + c.path, c.json ? json : decltype(json){});
    // Only a table file read with JSON is answered, here with an empty list. Other reads return
    // false, including a missing .xlsx.
    EXPECT_EQ(treeSheets(*r.res, r.req, s, c.path), c.answered);
    r.res->end();
    if (c.answered) {
      EXPECT_EQ(r.rec->out, "[]\n");
    }
  }
  // sheetExt answers the last extension in lower case; an extension on a folder step does not
  // count.
  EXPECT_EQ(sheetExt("x/a.b.SQLite3"), ".sqlite3");
  EXPECT_EQ(sheetExt("x.db/readme"), "");
}

}  // namespace
}  // namespace vasp
