// A folder on this machine served as a place by the real quorbel, from the outside: listings, reads,
// revisions, writes, framed pages, word links, refusals, event streams and the cloud proxy, over
// HTTP/1.1 and (where the connection matters) HTTP/2.
#include <archive.h>
#include <archive_entry.h>
#include <openssl/sha.h>

#include <mutex>
#include <set>

#include "base/server.h"
#include "outline/blob.h"
#include "tests/sidecar/place_fixture.h"

using namespace place;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The script element framed pages get, as the server builds it from the client's hush.js.
std::string hushElement() { return "<script>" + slurp(fs::path(top) / "src/hush.js") + "</script>"; }
std::string hushTag() { return "+hush" + vasp::blobID(hushElement()).substr(0, 8); }

const std::string page = "<!DOCTYPE html><html><head><title>T</title></head><body><h1>T</h1><p>one</p></body></html>";

// ---- listings ----

class PlaceListing : public ::testing::TestWithParam<proto> {};

TEST_P(PlaceListing, naturalOrderAndTheCardOnlyAtTheTop) {
  folder f({{"b10.txt", "x"}, {"b2.txt", "x"}, {"B1.txt", "x"}, {"index.md", "# i"}, {"zeta/z.txt", "z"}});
  auto root = f.go(GetParam(), "GET", "/", "Accept: application/json");
  ASSERT_EQ(root.status, 200) << root.body;
  EXPECT_EQ(names(root.body), (std::vector<std::string>{"index.md", "zeta", "B1.txt", "b2.txt", "b10.txt"}));
  auto card = json(root.body);
  EXPECT_EQ(card.at("name"), "f");
  EXPECT_EQ(card.at("branch"), "main");
  // The place's own URL, as /open answers it, lists the same without the final "/".
  auto bare = f.go(GetParam(), "GET", "", "Accept: application/json");
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(bare.body, root.body);

  auto sub = f.go(GetParam(), "GET", "/zeta/", "Accept: application/json");
  ASSERT_EQ(sub.status, 200) << sub.body;
  EXPECT_EQ(names(sub.body), (std::vector<std::string>{"z.txt"}));
  EXPECT_EQ(json(sub.body).as_object().size(), 1u) << "a sub-folder answers its rows and no card: " << sub.body;
}

INSTANTIATE_TEST_SUITE_P(Place, PlaceListing, ::testing::Values(h1, h2), protoName);

// ---- reads ----

struct readCase {
  const char* method;
  std::string path, head;
  int status;
  std::string body;  // exact, unless contains is set
  std::map<std::string, std::string> want;  // headers that must have these values ("" = absent)
  bool contains = false;
};

class PlaceReads : public ::testing::TestWithParam<proto> {};

TEST_P(PlaceReads, filesPagesOutlinesSheetsAndMetadata) {
  folder f({{"a.txt", "hello\n"},
            {"digits.txt", "0123456789"},
            {"me@home.txt", "mine\n"},
            {"about.html", "about page"},
            {"docs/index.html", "docs index"},
            {"404.html", "custom 404"},
            {"page.html", page}});
  sh(f.dir, "sqlite3 t.db \"create table t(a text, b int); insert into t values('x', 1);\"");
  std::string hello = quoted(vasp::blobID("hello\n"));
  std::string json = "application/json";

  readCase cases[] = {
      {"GET", "/a.txt", "", 200, "hello\n", {{"etag", hello}, {"cache-control", "no-cache"}}},
      {"GET", "/a.txt", "If-None-Match: " + hello, 304, "", {{"etag", hello}}},
      {"GET", "/a.txt", "If-None-Match: \"other\"", 200, "hello\n", {}},
      {"HEAD", "/a.txt", "", 200, "", {{"content-length", "6"}, {"etag", hello}}},
      {"GET", "/digits.txt", "Range: bytes=2-4", 206, "234", {{"content-range", "bytes 2-4/10"}}},
      {"GET", "/me@home.txt", "", 200, "mine\n", {}},
      {"GET", "/.vasp/branch", "", 200, "main\n", {}},
      // Site pages: a name without .html, a folder's index, and the place's own 404 page for browsers.
      {"GET", "/about", "", 200, "about page", {}},
      {"GET", "/docs/", "", 200, "docs index", {}},
      {"GET", "/nope", "Accept: text/html", 404, "custom 404", {{"content-type", "text/html; charset=utf-8"}}},
      {"GET", "/nope", "", 404, "404 page not found\n", {}},
      // Outlines and nodes.
      {"GET", "/page.html/", "Accept: " + json, 200, R"({"rows":[{"name":"html[0]")", {}, true},
      {"GET", "/page.html/html[0]/body[1]/", "Accept: " + json, 200, R"("name":"p[1]")", {}, true},
      {"GET", "/page.html/html[0]/body[1]/p[1]", "", 200, "<p>one</p>", {{"etag", quoted(vasp::blobID("<p>one</p>"))}}},
      {"GET", "/page.html/html[0]/body[1]/p[5]", "", 404, "404 page not found\n", {}},
      {"GET", "/page.html/html[0]/p[9]/", "Accept: " + json, 404, "no such path\n", {}},
      // Sheets.
      {"GET", "/t.db", "Accept: " + json, 200, R"([{"name":"t","rows":[["a","b"],["x","1"]]}])" "\n", {}},
      // The metadata folder and the presence list.
      {"GET", "/.vasp/", "Accept: " + json, 200,
       R"({"rows":[{"name":"members","dir":false,"size":0},{"name":"domains","dir":false,"size":0},)"
       R"({"name":"visits","dir":false,"size":0},{"name":"branch","dir":false,"size":0},)"
       R"({"name":"here","dir":false,"size":0}]})" "\n",
       {}},
      {"GET", "/.vasp/here", "", 200, "[", {{"content-type", json}}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " [" + c.head + "]");
    auto a = f.go(GetParam(), c.method, c.path, c.head);
    EXPECT_EQ(a.status, c.status) << a.body;
    if (c.contains) {
      EXPECT_NE(a.body.find(c.body), std::string::npos) << a.body;
    } else {
      EXPECT_EQ(a.body, c.body);
    }
    for (auto& [name, value] : c.want) EXPECT_EQ(a.header(name), value) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Place, PlaceReads, ::testing::Values(h1, h2), protoName);

TEST(PlaceRevisions, headLogAndBranchFollowGit) {
  folder f({{"a.txt", "hello\n"}});
  spill(f.dir / "a.txt", "changed\n");
  auto head = f.go(h1, "GET", "/a.txt@head");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "hello\n") << "@head is what is committed";
  EXPECT_EQ(head.header("etag"), "\"head\"");
  EXPECT_EQ(head.header("cache-control"), "public, max-age=31536000");
  EXPECT_EQ(f.go(h1, "GET", "/a.txt").body, "changed\n");

  auto log = f.go(h1, "GET", "/a.txt@log");
  ASSERT_EQ(log.status, 200);
  auto entries = json(log.body);
  ASSERT_TRUE(entries.is_array()) << log.body;
  ASSERT_EQ(entries.as_array().size(), 1u);
  EXPECT_EQ(entries.as_array()[0].at("subject"), "first");

  // A branch switch through the metadata file checks the branch out; an unknown branch is refused.
  sh(f.dir, "git branch dev");
  EXPECT_EQ(f.go(h1, "PUT", "/.vasp/branch", "", "nowhere\n").status, 404);
  EXPECT_EQ(f.go(h1, "PUT", "/.vasp/branch", "", " dev\n").status, 204);
  EXPECT_EQ(f.go(h1, "GET", "/.vasp/branch").body, "dev\n");
  EXPECT_EQ(slurp(f.dir / ".git/HEAD"), "ref: refs/heads/dev\n");
}

// ---- writes ----

class PlaceWrites : public ::testing::TestWithParam<proto> {};

TEST_P(PlaceWrites, wovenPutsFoldersMovesAndDeletes) {
  proto p = GetParam();
  folder f({{"w.txt", "one\ntwo\nthree\nfour\nfive\n"}, {"B.TXT", "bee\n"}, {"c.txt", "sea\n"}});

  // Two writers start from the same version and change different lines: both changes survive.
  auto read = f.go(p, "GET", "/w.txt", "Accept: application/json");
  ASSERT_EQ(read.status, 200);
  std::string base = read.header("etag").substr(1, 40);
  EXPECT_EQ(f.go(p, "PUT", "/w.txt", "Base: " + base, "ONE\ntwo\nthree\nfour\nfive\n").status, 204);
  EXPECT_EQ(f.go(p, "PUT", "/w.txt", "Base: " + base, "one\ntwo\nthree\nfour\nFIVE\n").status, 204);
  EXPECT_EQ(slurp(f.dir / "w.txt"), "ONE\ntwo\nthree\nfour\nFIVE\n");

  auto made = f.go(p, "PUT", "/new/", "Accept: application/json", "");
  EXPECT_EQ(made.status, 200);
  EXPECT_EQ(made.body, R"({"name":"new","dir":true,"size":0})" "\n");
  EXPECT_TRUE(fs::is_directory(f.dir / "new"));

  // A move onto a taken name lands beside it, and says where.
  auto moved = f.go(p, "MOVE", "/c.txt", "Accept: application/json", "b.txt\n");
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(json(moved.body).at("name"), "b 2.txt");
  EXPECT_EQ(slurp(f.dir / "b 2.txt"), "sea\n");
  EXPECT_EQ(slurp(f.dir / "B.TXT"), "bee\n");
  EXPECT_FALSE(fs::exists(f.dir / "c.txt"));
  EXPECT_EQ(f.go(p, "MOVE", "/new", "", "new/inner").status, 400);

  EXPECT_EQ(f.go(p, "DELETE", "/B.TXT").status, 204);
  EXPECT_FALSE(fs::exists(f.dir / "B.TXT"));
  EXPECT_EQ(f.go(p, "DELETE", "/B.TXT").status, 404);
}

INSTANTIATE_TEST_SUITE_P(Place, PlaceWrites, ::testing::Values(h1, h2), protoName);

// zipEntries lists the names in a zip; an archive libarchive cannot read fails the test.
std::set<std::string> zipEntries(const std::string& data) {
  std::set<std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, data.data(), data.size()), ARCHIVE_OK);
  archive_entry* e;
  int rc;
  while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    std::string content(size_t(archive_entry_size(e)), '\0');
    EXPECT_EQ(archive_read_data(a, content.data(), content.size()), la_ssize_t(content.size()));
    out.insert(archive_entry_pathname(e) + std::string("=") + content);
  }
  EXPECT_EQ(rc, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  return out;
}

TEST(PlaceZip, aFolderZipsWithoutGitOrMetadata) {
  folder f({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {".vasp/chats/x.json", "{}"}});
  auto whole = f.go(h1, "GET", "/?zip");
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-type"), "application/zip");
  EXPECT_EQ(whole.header("content-disposition"), "attachment; filename=f.zip");
  EXPECT_EQ(zipEntries(whole.body), (std::set<std::string>{"a.txt=alpha", "sub/b.txt=beta"}));

  auto sub = f.go(h2, "GET", "/sub/?zip");
  EXPECT_EQ(sub.header("content-disposition"), "attachment; filename=sub.zip");
  EXPECT_EQ(zipEntries(sub.body), (std::set<std::string>{"b.txt=beta"}));

  EXPECT_EQ(f.go(h1, "GET", "/nothing/?zip").status, 404);
  EXPECT_EQ(f.go(h1, "GET", "/a.txt?zip").status, 404);
}

// ---- frames ----

class PlaceFrames : public ::testing::TestWithParam<proto> {};

TEST_P(PlaceFrames, framedPagesGetTheHushScriptAndAnEntityTagOfTheirOwn) {
  proto p = GetParam();
  std::string bare = "<p>no doctype</p>";
  folder f({{"page.html", page}, {"bare.html", bare}, {"a.txt", "text"}});
  std::string frame = "Sec-Fetch-Dest: iframe\nSec-Fetch-Site: same-origin";
  std::string sandbox = "sandbox allow-scripts allow-forms allow-popups";
  std::string tag = quoted(vasp::blobID(page) + hushTag());
  size_t doctype = std::string("<!DOCTYPE html>").size();

  auto framed = f.go(p, "GET", "/page.html", frame);
  EXPECT_EQ(framed.status, 200);
  EXPECT_EQ(framed.body, page.substr(0, doctype) + hushElement() + page.substr(doctype));
  EXPECT_EQ(framed.header("etag"), tag);
  EXPECT_EQ(framed.header("content-security-policy"), "");
  EXPECT_EQ(framed.header("vary"), "Sec-Fetch-Dest, Sec-Fetch-Site");

  auto direct = f.go(p, "GET", "/page.html");
  EXPECT_EQ(direct.body, page);
  EXPECT_EQ(direct.header("etag"), quoted(vasp::blobID(page)));
  EXPECT_EQ(direct.header("content-security-policy"), sandbox);

  EXPECT_EQ(f.go(p, "GET", "/bare.html", frame).body, hushElement() + bare);
  // A frame opened from another site is hushed too, but runs sandboxed.
  EXPECT_EQ(f.go(p, "GET", "/page.html", "Sec-Fetch-Dest: iframe\nSec-Fetch-Site: cross-site")
                .header("content-security-policy"),
            sandbox);

  // Revalidation: the hushed tag matches in a frame; the plain one does not.
  auto again = f.go(p, "GET", "/page.html", frame + "\nIf-None-Match: " + tag);
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(f.go(p, "GET", "/page.html", frame + "\nIf-None-Match: " + quoted(vasp::blobID(page))).status, 200);

  // What is not an HTML page passes unchanged, with the tagged entity tag.
  auto text = f.go(p, "GET", "/a.txt", frame);
  EXPECT_EQ(text.body, "text");
  EXPECT_EQ(text.header("etag"), quoted(vasp::blobID("text") + hushTag()));
}

INSTANTIATE_TEST_SUITE_P(Place, PlaceFrames, ::testing::Values(h1, h2), protoName);

// ---- word links ----

std::string wordDigest(const std::string& word) {
  unsigned char d[32];
  SHA256(reinterpret_cast<const unsigned char*>(word.data()), word.size(), d);
  std::string out;
  const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned bits = 0;
  int have = 0;
  for (unsigned char c : std::string_view(reinterpret_cast<char*>(d), 32)) {
    bits = (bits << 8) | c, have += 8;
    while (have >= 6) have -= 6, out += abc[(bits >> have) & 63];
  }
  if (have) out += abc[(bits << (6 - have)) & 63];
  return out;
}

TEST(PlaceWordLinks, aFrameIsSentToTheDigestAndAWordKeyOnlyReads) {
  folder f({{"a.txt", "kept\n"}});
  std::string prefix = f.at.substr(0, f.at.size() - 2);  // ".../file/"
  // "c2VjcmV0" is "secret" in unpadded URL-safe Base64.
  auto framed = fetch(shared().port, h1, "GET", prefix + "me.c2VjcmV0/a.txt?x=1", "Sec-Fetch-Dest: iframe");
  EXPECT_EQ(framed.status, 302);
  EXPECT_EQ(framed.header("location"), prefix + "me~" + wordDigest("secret") + "/a.txt?x=1");
  // Asked for directly, the same address is served as it is.
  EXPECT_EQ(fetch(shared().port, h1, "GET", prefix + "me.c2VjcmV0/a.txt").body, "kept\n");

  std::string word = prefix + "me~" + wordDigest("secret");
  EXPECT_EQ(fetch(shared().port, h2, "GET", word + "/a.txt").body, "kept\n");
  for (const char* method : {"DELETE", "PUT", "MOVE"}) {
    SCOPED_TRACE(method);
    auto a = fetch(shared().port, h1, method, word + "/a.txt", "", std::string("b.txt"));
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "404 page not found\n");
  }
  EXPECT_EQ(slurp(f.dir / "a.txt"), "kept\n");

  // Only the key is a key: a folder called "file" holding page.html ("html" decodes as Base64) is
  // served in a frame as it is.
  spill(f.dir / "file/page.html", "<p>deep</p>");
  auto deep = f.go(h1, "GET", "/file/page.html", "Sec-Fetch-Dest: iframe\nSec-Fetch-Site: same-origin");
  EXPECT_EQ(deep.status, 200) << deep.header("location");
  EXPECT_EQ(deep.body, hushElement() + "<p>deep</p>");
}

// ---- refusals ----

class PlaceRefusals : public ::testing::TestWithParam<proto> {};

TEST_P(PlaceRefusals, nothingOutsideTheFolderOrInsideGitAndNoForeignPages) {
  proto p = GetParam();
  folder f({{"a.txt", "mine\n"}, {"src/.git/HEAD", "ref: nested\n"}});
  const std::string secret = "outside secret\n";
  spill(f.top.path / "secret.txt", secret);
  spill(f.top.path / "away/s.txt", secret);
  fs::create_symlink("../secret.txt", f.dir / "out");
  fs::create_symlink(f.top.path / "away", f.dir / "outdir");

  struct refusal {
    const char* method;
    std::string path, head;
    std::optional<std::string> body;
    std::set<int> status;
    std::string text;  // "" = anything but the secret
  } cases[] = {
      {"GET", "/.git/config", "", {}, {404}, "404 page not found\n"},
      {"GET", "/.git", "", {}, {404}, "404 page not found\n"},
      {"GET", "/src/.git/HEAD", "", {}, {404}, "404 page not found\n"},
      {"GET", "/a/../../secret.txt", "", {}, {400, 404}, ""},
      {"GET", "/..%2Fsecret.txt", "", {}, {400, 404}, ""},
      {"GET", "/x/..%2F..%2F..%2Fsecret.txt", "", {}, {400, 404}, ""},
      {"GET", "/%2e%2e/secret.txt", "", {}, {400, 404}, ""},
      {"GET", "/out", "", {}, {404}, ""},
      {"GET", "/outdir/s.txt", "", {}, {404}, ""},
      {"GET", "/outdir/", "Accept: application/json", {}, {404}, ""},
      {"POST", "/a.txt", "", "x", {405}, "method not allowed\n"},
      {"PATCH", "/a.txt", "", "x", {405}, "method not allowed\n"},
      {"GET", "/a.txt", "Origin: http://evil.example", {}, {403}, "not yours\n"},
      {"PUT", "/a.txt", "Origin: null", "x", {403}, "not yours\n"},
      {"GET", "/@bob/x", "", {}, {404}, "no such address\n"},
      {"GET", "/@bob", "", {}, {404}, "404 page not found\n"},
      {"PUT", "/.vasp/here/abc", "Content-Type: application/json", R"({"at":"a.txt"})", {204}, ""},
      {"PUT", "/.vasp/here/", "", R"({"at":"a.txt"})", {404}, "404 page not found\n"},
      {"PUT", "/.vasp/here/a/b", "", R"({"at":"a.txt"})", {404}, "404 page not found\n"},
      {"PUT", "/.git/config", "", "x", {404}, "404 page not found\n"},
      {"MOVE", "/a.txt", "", ".git/hooks/pre-commit", {400}, "bad destination\n"},
      {"MOVE", "/a.txt", "", "src/.git/x", {400}, "bad destination\n"},
      {"MOVE", "/a.txt", "", "../a.txt", {400}, "bad destination\n"},
      {"DELETE", "/", "", {}, {400}, "bad path\n"},
      // A revision is never taken as an option of git: what is not one reads as the current file.
      {"GET", "/a.txt@--output=x", "", {}, {200}, "mine\n"},
      {"PUT", "/a.txt/html[0]", "", "x", {405}, "a node changes when its file does\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " [" + c.head + "]");
    auto a = f.go(p, c.method, c.path, c.head, c.body);
    EXPECT_TRUE(c.status.contains(a.status)) << a.status << " " << a.body;
    EXPECT_EQ(a.body.find("outside secret"), std::string::npos);
    if (!c.text.empty()) {
      EXPECT_EQ(a.body, c.text);
    }
  }
  EXPECT_EQ(slurp(f.dir / "a.txt"), "mine\n");
  EXPECT_FALSE(fs::exists(f.dir / "x:a.txt"));

  // Writes never reach through a link to what lies outside.
  f.go(p, "PUT", "/out", "", "overwritten");
  f.go(p, "PUT", "/outdir/new.txt", "", "new");
  f.go(p, "PUT", "/outdir/made/", "", "");
  f.go(p, "DELETE", "/outdir/s.txt");
  f.go(p, "MOVE", "/outdir/s.txt", "", "stolen.txt");
  f.go(p, "MOVE", "/a.txt", "", "outdir/a.txt");
  f.go(p, "MOVE", "/a.txt", "", "../a.txt");
  EXPECT_EQ(slurp(f.top.path / "secret.txt"), secret);
  EXPECT_EQ(slurp(f.top.path / "away/s.txt"), secret);
  std::set<std::string> away, above;
  for (auto& e : fs::directory_iterator(f.top.path / "away")) away.insert(e.path().filename());
  for (auto& e : fs::directory_iterator(f.top.path)) above.insert(e.path().filename());
  EXPECT_EQ(away, (std::set<std::string>{"s.txt"}));
  EXPECT_EQ(above, (std::set<std::string>{"away", "f", "secret.txt"}));
  EXPECT_FALSE(fs::exists(f.dir / "stolen.txt"));

  // A page served from this very port may act.
  std::string self = std::string(p == h2 ? "https" : "http") + "://127.0.0.1:" + std::to_string(shared().port);
  EXPECT_EQ(f.go(p, "GET", "/a.txt", "Origin: " + self).status, 200);
  std::string other = std::string(p == h2 ? "http" : "https") + "://127.0.0.1:" + std::to_string(shared().port);
  EXPECT_EQ(f.go(p, "GET", "/a.txt", "Origin: " + other).status, 403) << "the scheme is part of the origin";
}

INSTANTIATE_TEST_SUITE_P(Place, PlaceRefusals, ::testing::Values(h1, h2), protoName);

// ---- event streams ----

class PlaceEvents : public ::testing::TestWithParam<proto> {};

TEST_P(PlaceEvents, aWriteArrivesAsATreeEvent) {
  proto p = GetParam();
  folder f({{"a.txt", "a"}});
  auto seen = streamUntil(
      shared().port, p, f.at + "/",
      [](const std::string& text) { return text.find("\"type\":\"tree\"") != std::string::npos; },
      [&] { EXPECT_EQ(f.go(p, "PUT", "/fresh.txt", "", "new").status, 204); });
  EXPECT_NE(seen.find("\"type\":\"connected\""), std::string::npos) << seen;
  auto at = seen.find("\"type\":\"tree\"");
  ASSERT_NE(at, std::string::npos) << seen;
  std::string event = seen.substr(seen.rfind("data: ", at) + 6);
  event = event.substr(0, event.find('\n'));
  auto e = json(event);
  ASSERT_TRUE(e.is_object()) << event;
  EXPECT_EQ(e.at("paths"), boost::json::array({"fresh.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Place, PlaceEvents, ::testing::Values(h1, h2), protoName);

// ---- opening ----

TEST(PlaceOpen, aFolderOpensAtOneKeyWhicheverWayItIsNamed) {
  tempDir parent;
  gitFolder(parent.path / "f", {{"a.txt", "a"}});
  fs::create_symlink(parent.path / "f", parent.path / "link");
  int port = shared().port;
  auto plain = fetch(port, h1, "POST", "/open", "", (parent.path / "f").string());
  ASSERT_EQ(plain.status, 200);
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(plain.body.starts_with(origin + "/api/repo/")) << plain.body;
  std::string at = plain.body.substr(origin.size());
  EXPECT_TRUE(at.ends_with("/file/me")) << at;

  EXPECT_EQ(fetch(port, h1, "POST", "/open", "", (parent.path / "f/").string()).body, plain.body);
  EXPECT_EQ(fetch(port, h1, "POST", "/open", "", (parent.path / "link").string() + "\nignored").body, plain.body);
  EXPECT_EQ(fetch(port, h2, "POST", "/open", "", (parent.path / "f").string()).body,
            "https://127.0.0.1:" + std::to_string(port) + at);

  auto card = fetch(port, h1, "POST", "/open", "Accept: application/json", (parent.path / "f").string());
  auto v = json(card.body);
  ASSERT_TRUE(v.is_object()) << card.body;
  EXPECT_EQ(v.at("url").as_string(), plain.body);
  EXPECT_EQ(v.at("name"), "f");
  EXPECT_EQ(v.at("disk").as_string(), (parent.path / "f").string());
  EXPECT_EQ(fetch(port, h1, "GET", at + "/a.txt").body, "a");

  // A folder that is not there is no place of this machine: the cloud is asked, and there is none.
  EXPECT_EQ(fetch(port, h1, "POST", "/open", "", (parent.path / "gone").string()).status, 502);
}

// ---- places this machine does not hold ----

TEST(PlaceCloud, withoutACloudAFarPlaceAnswers502Empty) {
  auto a = fetch(shared().port, h1, "GET", "/api/repo/unknown/file/me/x");
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body, "");

  int closed = freePort();
  server unreachable({{"QUORBEL_CLOUD", "http://127.0.0.1:" + std::to_string(closed)}});
  auto b = fetch(unreachable.port, h2, "GET", "/api/users/nobody/file/me/x");
  EXPECT_EQ(b.status, 502);
  EXPECT_EQ(b.body, "");
}

TEST(PlaceCloud, aFarPlaceIsForwardedWithItsPathQueryAndBody) {
  struct seen {
    std::mutex mu;
    std::vector<std::string> requests;
    std::atomic<bool> firstArrived{false};
  };
  static seen cloud;
  auto bound = vasp::serve("127.0.0.1:0", [](vasp::response& w, vasp::request& r) {
    if (r.head.get("Accept") == "text/event-stream") {
      // A stream: the first event must reach the client while the cloud still holds the stream open.
      w.head().set("Content-Type", "text/event-stream");
      w.write("data: one\n\n");
      w.flush();
      bool prompt = waitFor([] { return cloud.firstArrived.load(); }, 5s);
      w.write(prompt ? "data: two\n\n" : "data: late\n\n");
      return;
    }
    auto body = r.body(1 << 20);
    {
      std::lock_guard g(cloud.mu);
      cloud.requests.push_back(r.method + " " + r.target + " " + r.host + " " + (body ? *body : "?"));
    }
    w.head().set("Access-Control-Allow-Origin", "*");
    w.head().set("access-control-allow-credentials", "true");
    w.head().set("X-Cloud", "yes");
    w.status(203);
    w.write("cloud says " + r.target);
  });
  ASSERT_TRUE(bound.has_value());
  server s({{"QUORBEL_CLOUD", "http://" + *bound + "/base/"}});

  auto a = fetch(s.port, h1, "GET", "/api/repo/unknown/file/me/x%20y?a=1&b=two");
  EXPECT_EQ(a.status, 203);
  EXPECT_EQ(a.body, "cloud says /base/api/repo/unknown/file/me/x%20y?a=1&b=two");
  EXPECT_EQ(a.header("x-cloud"), "yes");
  for (auto& [name, value] : a.head) EXPECT_FALSE(name.starts_with("access-control-")) << name;

  auto b = fetch(s.port, h2, "PUT", "/api/users/far/file/me/n.txt", "", std::string("words"));
  EXPECT_EQ(b.status, 203);
  EXPECT_EQ(b.header("access-control-allow-origin"), "");

  auto streamed = streamUntil(
      s.port, h1, "/api/repo/unknown/file/me/",
      [](const std::string& text) {
        if (text.find("one") != std::string::npos) cloud.firstArrived = true;
        return text.find("two") != std::string::npos || text.find("late") != std::string::npos;
      },
      [] {});
  EXPECT_EQ(streamed, "data: one\n\ndata: two\n\n") << "each piece of a stream is passed on at once";

  std::lock_guard g(cloud.mu);
  EXPECT_EQ(cloud.requests, (std::vector<std::string>{
                                "GET /base/api/repo/unknown/file/me/x%20y?a=1&b=two " + *bound + " ",
                                "PUT /base/api/users/far/file/me/n.txt " + *bound + " words",
                            }));
}

}  // namespace
