// The small pieces of the place handler on their own: addresses, sharing paths, the metadata store,
// word links and the framed-page wrapper.
#include <gtest/gtest.h>

#include <map>

#include "base/recorder.h"
#include "outline/blob.h"
#include "store/hush.h"
#include "store/place.h"
#include "store/vasp_store.h"
#include "store/word_links.h"

namespace vasp {
namespace {

// atAddress accepts a path only when its first segment, after at most one leading slash, is a lone
// "@", an "@name" followed by a slash, or exactly "explore". So "@bob" with no slash, "explorer",
// "explore.md" and an "@" deeper in the path are all refused. The explore address comes back with
// a leading slash, and rest is whatever follows the address and its slash.
TEST(PlaceAddress, addressesAreFoundOnlyWhereTheyStart) {
  struct {
    std::string_view path;
    bool found;
    std::string_view address, rest;
  } cases[] = {
      {"@", true, "@", ""},           {"/@", true, "@", ""},
      {"@/x", true, "@", "x"},        {"@bob/", true, "@bob", ""},
      {"@bob/x/y.md", true, "@bob", "x/y.md"}, {"/@bob/x", true, "@bob", "x"},
      {"explore", true, "/explore", ""},       {"explore/bob/x", true, "/explore", "bob/x"},
      {"@bob", false, "", ""},        {"explorer", false, "", ""},
      {"explore.md", false, "", ""},  {"a/@bob/x", false, "", ""},
      {"", false, "", ""},            {"me@home.txt", false, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto a = atAddress(c.path);
    // ASSERT rather than EXPECT ends the test on a mismatch, so an absent address is never
    // dereferenced below.
    ASSERT_EQ(a.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(a->address, c.address);
      EXPECT_EQ(a->rest, c.rest);
    }
  }
}

// The owner is the text before the first slash, with a leading "@" dropped. The name is everything
// after that slash, keeping further slashes and any "@". baseOf and branchOf split a name at its
// first "@": "site@a@b" gives base "site" and branch "a@b", while a trailing "@" leaves the branch
// empty.
TEST(PlaceAddress, partsBasesAndBranches) {
  struct {
    std::string_view address, owner, name;
  } parts[] = {{"@bob", "bob", ""}, {"@bob/site", "bob", "site"}, {"bob/site@dev", "bob", "site@dev"},
               {"@bob/a/b", "bob", "a/b"}, {"@", "", ""}};
  for (auto& c : parts) {
    SCOPED_TRACE(c.address);
    auto p = addressParts(c.address);
    EXPECT_EQ(p.owner, c.owner);
    EXPECT_EQ(p.name, c.name);
  }
  struct {
    std::string_view name, base, branch;
  } names[] = {{"site", "site", ""}, {"site@dev", "site", "dev"}, {"site@", "site", ""},
               {"site@a@b", "site", "a@b"}, {"@dev", "", "dev"}};
  for (auto& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(baseOf(c.name), c.base);
    EXPECT_EQ(branchOf(c.name), c.branch);
  }
}

// sharePath needs ".vasp" as a whole segment at any depth, followed by exactly members, domains or
// visits. Paths below members and domains match, but a path below visits does not. That is why
// ".vasp/visits/today", ".vasp/membersx" and "x.vasp/members" are refused.
TEST(PlaceSharePath, membersDomainsAndVisitsAtAnyFolder) {
  std::map<std::string_view, bool> cases = {
      {".vasp/members", true},   {".vasp/members/bob", true}, {".vasp/domains", true},
      {".vasp/domains/x.org", true}, {".vasp/visits", true},  {"site/.vasp/members", true},
      {".vasp/visits/today", false}, {".vasp/membersx", false}, {".vasp/branch", false},
      {".vasp/chats", false},    {"members", false},          {"x.vasp/members", false},
      {"", false},
  };
  for (auto& [path, want] : cases) EXPECT_EQ(sharePath(path), want) << path;
  // cutVasp drops everything up to and including the first whole ".vasp" segment and keeps later
  // ones. "a/.vasp/b/.vasp/c" leaves "b/.vasp/c", while ".vaspx" is no such segment and gives no
  // value.
  EXPECT_EQ(cutVasp("a/.vasp/b/.vasp/c"), "b/.vasp/c");
  EXPECT_FALSE(cutVasp(".vaspx/c").has_value());
}

// ---- the metadata store ----

// fakeStore keeps files in memory and records branch switches.
class fakeStore : public shut {
 public:
  // The transparent comparator lets find and contains take a string_view without building a
  // std::string.
  std::map<std::string, std::string, std::less<>> files;
  // rows is what list returns for every folder, whatever path it is asked for.
  std::vector<treeEntry> rows;
  // branch is what self reports; setting it empty makes the store act as if it had no branch.
  std::string branch = "main";
  // heads records each branch passed to head, in call order, so a test can tell whether a switch
  // happened.
  std::vector<std::string> heads;

  bool isFile(std::string_view path) override { return files.contains(path); }
  result<std::string> read(std::string_view path) override {
    auto at = files.find(path);
    if (at == files.end()) return fail(noSuchPath());
    return at->second;
  }
  result<std::vector<treeEntry>> list(std::string_view) override { return rows; }
  // put drains the reader through an 8-byte buffer, so longer bodies take several calls. The loop
  // stops when the reader returns an error or a zero count.
  result<> put(std::string_view path, const reader& body) override {
    std::string text;
    char buf[8];
    for (auto n = body(buf, sizeof buf); n && *n; n = body(buf, sizeof buf)) text.append(buf, *n);
    files[std::string(path)] = text;
    return {};
  }
  result<> head(std::string_view b) override {
    heads.emplace_back(b);
    return {};
  }
  // self ignores the path and fills only the branch of the card.
  vasp::self self(std::string_view) override {
    vasp::self card;
    card.branch = branch;
    return card;
  }
};

// A real file in the inner store wins over the made-up metadata, so ".vasp/members" returns the
// inner text. ".vasp/branch" exists only as the current branch plus a line feed, made up on each
// read.
TEST(PlaceMetaStore, realFilesWinAndTheBranchFileReadsAndSwitches) {
  auto inner = std::make_shared<fakeStore>();
  inner->files = {{"me@home.txt", "mine"}, {".vasp/members", "real members"}};
  vaspStore s(inner);

  EXPECT_EQ(s.read("me@home.txt").value(), "mine");
  EXPECT_EQ(s.read(".vasp/branch").value(), "main\n");
  EXPECT_EQ(s.read(".vasp/members").value(), "real members");
  EXPECT_EQ(s.read("nothing.txt").error(), noSuchPath());
  inner->branch = "";
  EXPECT_FALSE(s.read(".vasp/branch").has_value()) << "no branch, no branch file";

  // All five metadata names count as files even though the inner store holds none of them. Other
  // names under ".vasp", and anything below ".vasp/branch", do not.
  for (auto meta : {".vasp/members", ".vasp/domains", ".vasp/visits", ".vasp/branch", ".vasp/here"})
    EXPECT_TRUE(s.isFile(meta)) << meta;
  EXPECT_FALSE(s.isFile(".vasp/chats"));
  EXPECT_FALSE(s.isFile(".vasp/branch/x"));

  // Writing the branch file trims the spaces and the CRLF and switches to "dev" through head. A
  // whitespace-only body fails before reaching head, which is why heads ends up holding exactly
  // one entry.
  ASSERT_TRUE(s.put(".vasp/branch", readerOf("  dev\r\n")).has_value());
  EXPECT_FALSE(s.put(".vasp/branch", readerOf(" \n")).has_value());
  EXPECT_EQ(inner->heads, (std::vector<std::string>{"dev"}));
  EXPECT_FALSE(inner->files.contains(".vasp/branch")) << "the branch file is never written";
  ASSERT_TRUE(s.put("a.txt", readerOf("alpha")).has_value());
  EXPECT_EQ(inner->files["a.txt"], "alpha");
}

// Listing ".vasp" keeps the inner rows in their order, then appends each metadata name the inner
// listing lacks: domains, visits, branch, here. "members" is already a real row, so it is not
// added a second time.
TEST(PlaceMetaStore, theMetadataFolderListsRealEntriesThenTheMissingNames) {
  auto inner = std::make_shared<fakeStore>();
  treeEntry chats, members;
  chats.name = "chats", chats.dir = true;
  members.name = "members", members.size = 12;
  inner->rows = {chats, members};
  vaspStore s(inner);
  std::vector<std::string> got;
  auto rows = s.list(".vasp");
  ASSERT_TRUE(rows.has_value());
  for (auto& row : *rows) got.push_back(row.name + (row.dir ? "/" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"chats/", "members", "domains", "visits", "branch", "here"}));
  EXPECT_EQ(s.list("docs").value().size(), 2u) << "other folders list as they are";
}

// ---- word links ----

TEST(PlaceWordLinks, readKeyHidesTheWordBehindItsDigest) {
  // A key is a name, a dot and unpadded base64url text. readKey maps it to the name, a tilde and a
  // digest of the decoded bytes. A missing dot or any invalid text gives nullopt.
  struct {
    std::string_view key;
    std::optional<std::string> want;
  } cases[] = {
      // "c2VjcmV0" is "secret", "aGkgdGhlcmU" is "hi there", "-_8" the bytes FB FF.
      {"me.c2VjcmV0", "me~K7gNU3sdo-OL0wNhqoVWhr3g6s1xYv72ol_pe_Unols"},
      {"k.aGkgdGhlcmU", "k~m5ah_h1UjLvJYMxqAoZmj9dKdjZnsGNm-yMkJp_KuqQ"},
      {"k.-_8", "k~24_tVBWa_kCs5bSdcCJZ_YjJxACTBxgYJEh7qrXGveo"},
      {"me", std::nullopt},
      {"me.c2VjcmV0=", std::nullopt},  // padding is not part of the alphabet
      {"me.c2Vj+mV0", std::nullopt},   // nor is the standard alphabet's "+"
      {"me.a", std::nullopt},          // one character holds no byte
      {"me.AB", std::nullopt},         // leftover bits must be zero
  };
  for (auto& c : cases) EXPECT_EQ(readKey(c.key), c.want) << c.key;
}

// shownOnly rewrites a key only where it is the segment right after "/file/" following
// "/api/repo/<id>" or "/api/users/<name>", or right after "/api/explore/". That holds inside a
// percent-encoded src value too, which comes back decoded. Segments deeper in the tree path are
// never touched, and nullopt means nothing changed.
TEST(PlaceWordLinks, shownOnlyRewritesKeySegmentsOnly) {
  const std::string hidden = "me~K7gNU3sdo-OL0wNhqoVWhr3g6s1xYv72ol_pe_Unols";
  struct {
    std::string_view url;
    std::optional<std::string> want;
  } cases[] = {
      {"/api/repo/ID/file/me.c2VjcmV0/a.html", "/api/repo/ID/file/" + hidden + "/a.html"},
      {"/api/users/bob/file/me.c2VjcmV0/a.html?x=1&y", "/api/users/bob/file/" + hidden + "/a.html?x=1&y"},
      {"/api/explore/me.c2VjcmV0/bob/site/", "/api/explore/" + hidden + "/bob/site/"},
      {"/api/repo/ID/file/me/view.html?src=%2Fapi%2Frepo%2FID%2Ffile%2Fme.c2VjcmV0%2Fa.txt&n=2",
       "/api/repo/ID/file/me/view.html?src=/api/repo/ID/file/" + hidden + "/a.txt&n=2"},
      // Nothing to change: a plain key, a key that is no word link, and names deeper in the tree path
      // that only look like one (a folder called "file" holding page.html, whose "html" decodes).
      {"/api/repo/ID/file/me/a.html", std::nullopt},
      {"/api/repo/ID/file/me.c2VjcmV0=/a.html", std::nullopt},
      {"/api/repo/ID/file/a.b.c/x", std::nullopt},
      {"/api/repo/ID/file/me/file/page.html", std::nullopt},
      {"/api/repo/ID/file/me/api/explore/page.html", std::nullopt},
      {"/api/repo/ID/file/me/view.html?src=%2Fapi%2Frepo%2FID%2Ffile%2Fme%2Ffile%2Fpage.html", std::nullopt},
      {"/api/users/file/file/me.c2VjcmV0/a", "/api/users/file/file/" + hidden + "/a"},
  };
  for (auto& c : cases) EXPECT_EQ(shownOnly(c.url), c.want) << c.url;
}

// ---- framed pages ----

TEST(PlaceHush, theScriptGoesJustAfterTheDoctype) {
  // afterDoctype returns the offset just past the ">" of a case-insensitive "<!doctype", and 0
  // when there is none or it has no end. Worked: "\n  <!DocType html >x" has three leading
  // whitespace bytes plus 16, giving 19. With 503 spaces the opening still lies within the first
  // 512 bytes and gives 503 + 15 = 518; 505 spaces push it out.
  struct {
    std::string data;
    size_t want;
  } cases[] = {
      {"<!DOCTYPE html><p>", 15},
      {"<!doctype html>", 15},
      {"\n  <!DocType html >x", 19},
      {"<p>no doctype</p>", 0},
      {"", 0},
      {"<!doctype html", 0},  // no end: the start
      {std::string(505, ' ') + "<!doctype html>", 0},  // not within the first 512 bytes
      {std::string(503, ' ') + "<!doctype html>", 518},
  };
  for (auto& c : cases) EXPECT_EQ(afterDoctype(c.data), c.want) << c.data.substr(0, 40);
}

// hushTag is "+hush" plus the first eight characters of the script element's blobID. For a plain
// 200 HTML page the wrapper inserts the element after the doctype even though the body arrives in
// two writes. It puts the tag inside the ETag's closing quote and no longer sends the stated
// Content-Length.
TEST(PlaceHush, aFramedPageGetsTheScriptAndATaggedEntityTag) {
  setHushScript("/*quiet*/");
  std::string element = "<script>/*quiet*/</script>";
  std::string tag = "+hush" + blobID(element).substr(0, 8);
  ASSERT_EQ(hushTag(), tag);

  auto r = record("GET", "/page.html");
  {
    auto w = hushedPage(*r.res, r.req);
    w->head().set("Content-Type", "text/html; charset=utf-8");
    w->head().set("ETag", "\"abc\"");
    w->head().set("Content-Length", "26");
    w->write("<!DOCTYPE html>");
    w->write("<p>hi</p>\n");
    w->end();
  }
  EXPECT_EQ(r.rec->code, 200);
  EXPECT_EQ(r.rec->out, "<!DOCTYPE html>" + element + "<p>hi</p>\n");
  EXPECT_EQ(r.rec->head().get("ETag"), "\"abc" + tag + "\"");
  EXPECT_NE(r.rec->head().get("Content-Length"), "26") << "the page grew";

  // Not a page: anything else, and a page that is not a plain 200, pass unchanged but tagged.
  for (auto [type, status] : {std::pair{"text/plain", 200}, std::pair{"text/html", 404}}) {
    auto o = record("GET", "/x");
    {
      auto w = hushedPage(*o.res, o.req);
      w->head().set("Content-Type", type);
      w->head().set("ETag", "W/\"x\"");
      w->status(status);
      w->write("<!doctype html>body");
      w->end();
    }
    EXPECT_EQ(o.rec->code, status);
    EXPECT_EQ(o.rec->out, "<!doctype html>body") << type << " " << status;
    EXPECT_EQ(o.rec->head().get("ETag"), "W/\"x" + tag + "\"");
  }
}

}  // namespace
}  // namespace vasp
