// Serving the web client from the real quorbel: the app page for any address, cache rules, the way
// back into a place, the method check and live reload; and the place prefix and source stamp in-process.
#include "sidecar/serve_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/sidecar/run.h"

using namespace run;

namespace {

TEST(placeRoot, findsThePlacePrefixOfAnEscapedPath) {
  struct { std::string path, want; } cases[] = {
      {"/api/repo/ID/file/KEY/site/index.html", "/api/repo/ID/file/KEY"},
      {"/api/repo/ID/file/KEY", "/api/repo/ID/file/KEY"},
      {"/api/users/ann/file/KEY/a/b/c.html", "/api/users/ann/file/KEY"},
      {"/api/explore/KEY/page.html", "/api/explore/KEY"},
      {"/api/explore/KEY", "/api/explore/KEY"},
      {"/api/repo/ID/blob/KEY/x.html", ""},
      {"/api/other/ID/file/KEY/x.html", ""},
      {"/api/repo/ID/file", ""},
      {"/api/explore", ""},
      {"api/explore/KEY/x", ""},
      {"/site/api/explore/KEY", ""},
      {"/", ""},
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vasp::placeRoot(c.path), c.want);
  }
}

// The stamp is a wrapping sum of (mtime XOR size) in base 36; the expected texts were worked out by hand.
TEST(stampOf, sumsTimesAndSizesInBase36AndWraps) {
  tempDir d;
  auto file = [&](const std::string& name, const std::string& bytes, int64_t sec, long nsec) {
    spill(d.path / name, bytes);
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, (d.path / name).c_str(), t, 0), 0);
  };
  EXPECT_EQ(vasp::stampOf(*vasp::diskTree(d.path.string())), "0");

  file("a.txt", "abc", 1, 0);
  file("sub/b.txt", "", 2, 0);
  fs::create_directories(d.path / "empty");
  EXPECT_EQ(vasp::stampOf(*vasp::diskTree(d.path.string())), "1dm4etf");

  // Two files far in the future: the sum passes the largest signed value and turns negative.
  fs::remove_all(d.path / "sub");
  file("a.txt", "x", 8835955200, 5);
  file("c.txt", "xy", 8835955200, 0);
  EXPECT_EQ(vasp::stampOf(*vasp::diskTree(d.path.string())), "-5vxbm3pe23ga");
}

class clientServing : public ::testing::Test {
 protected:
  void SetUp() override {
    spill(src / "index.html", "<html><head><title>vasp</title></head><body></body></html>");
    spill(src / "core/boot.js", "boot()");
    spill(src / "style.css", "body{}");
    spill(src / "vendor/three/three.module.min.js", "export const three = 3");
    spill(src / "views/box.js", "onmessage = () => {}");
  }
  // serving starts quorbel on the temp client folder; edits turns live reload on.
  std::unique_ptr<child> serving(bool edits, bool withSrc = true) {
    port = freePort();
    auto c = start(exe, {"quorbel"},
                   {{"HOME", home.path.string()},
                    {"QUORBEL_PORT", std::to_string(port)},
                    {"QUORBEL_SRC", withSrc ? src.string() : ""},
                    {"QUORBEL_EDITS", edits ? "1" : ""}});
    EXPECT_EQ(c->line(), "http://127.0.0.1:" + std::to_string(port) + "\n");
    return c;
  }
  std::string origin() { return "http://127.0.0.1:" + std::to_string(port); }

  tempDir home;
  fs::path src = home.path / "src";
  int port = 0;
};

TEST_F(clientServing, answersFilesTheAppPageRedirectsAndTheMethodCheck) {
  auto c = serving(false);
  std::string index = slurp(src / "index.html");
  const std::string year = "public, max-age=31536000, immutable", page = "text/html; charset=utf-8";
  std::string inPlace = "Referer: " + origin() + "/api/repo/R1/file/K1/site/index.html\r\n";

  struct { std::string method, path, extra; int status; std::string body, cache, type, location; } cases[] = {
      {"GET", "/someone/notes", "", 200, index, "no-cache", page, ""},
      {"GET", "/", "", 200, index, "no-cache", page, ""},
      {"GET", "/?edits", "", 200, index, "no-cache", page, ""},
      {"GET", "/core", "", 200, index, "no-cache", page, ""},
      {"GET", "/core/boot.js", "", 200, "boot()", "no-cache", "", ""},
      {"GET", "/vendor/three/three.module.min.js", "", 200, "export const three = 3", year, "", ""},
      // From a page inside a place, root-relative loads go back into it, query and escapes kept.
      {"GET", "/style.css?v=2&x", inPlace, 307, "", "", "", "/api/repo/R1/file/K1/style.css?v=2&x"},
      {"GET", "/a%20b/c.png", inPlace, 307, "", "", "", "/api/repo/R1/file/K1/a%20b/c.png"},
      {"GET", "/core/boot.js", "Referer: " + origin() + "/api/users/ann/file/K2/deck.html?p=1\r\n", 307, "", "",
       "", "/api/users/ann/file/K2/core/boot.js"},
      {"GET", "/x.js", "Referer: " + origin() + "/api/explore/K3/index.html\r\n", 307, "", "", "",
       "/api/explore/K3/x.js"},
      // Loads from the app page itself, or from a page on another host, are the client's own.
      {"GET", "/style.css", "Referer: " + origin() + "/\r\n", 200, "body{}", "no-cache", "", ""},
      {"GET", "/style.css", "Referer: " + origin() + "/ann/plans\r\n", 200, "body{}", "no-cache", "", ""},
      {"GET", "/style.css", "Referer: http://elsewhere.example/api/repo/R1/file/K1/a.html\r\n", 200, "body{}",
       "no-cache", "", ""},
      {"GET", "/style.css", "Referer: /api/repo/R1/file/K1/a.html\r\n", 200, "body{}", "no-cache", "", ""},
      {"HEAD", "/core/boot.js", "", 200, "", "no-cache", "", ""},
      {"PUT", "/core/boot.js", "Content-Length: 0\r\n", 405, "method not allowed\n", "", "", ""},
      {"POST", "/", "Content-Length: 0\r\n", 405, "method not allowed\n", "", "", ""},
      {"DELETE", "/someone/notes", "", 405, "method not allowed\n", "", "", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.method + " " + k.path + " " + k.extra);
    auto r = get(port, k.path, k.method, k.extra);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    if (k.method != "HEAD") {
      EXPECT_EQ(r->body, k.body);
    }
    EXPECT_EQ(r->head["cache-control"], k.cache);
    if (!k.type.empty()) {
      EXPECT_EQ(r->head["content-type"], k.type);
    }
    EXPECT_EQ(r->head["location"], k.location);
    EXPECT_EQ(r->head.contains("content-security-policy"), false);
  }

  auto box = get(port, "/views/box.js");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->body, "onmessage = () => {}");
  EXPECT_EQ(box->head["content-security-policy"], "default-src 'none'; script-src blob:");
  EXPECT_EQ(box->head["cache-control"], "no-cache");

  // Client files are served as files: validators and ranges work.
  auto part = get(port, "/core/boot.js", "GET", "Range: bytes=0-3\r\n");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "boot");
}

TEST_F(clientServing, withoutAnIndexPagePathsAre404ButFilesStillServe) {
  fs::remove(src / "index.html");
  auto c = serving(false);
  auto r = get(port, "/someone/notes");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "404 page not found\n");
  EXPECT_EQ(get(port, "/core/boot.js")->body, "boot()");
}

// edits opens the edits stream and collects its "data: " lines as they come.
struct editsStream {
  int s = -1;
  std::string raw;
  editsStream(int port) {
    s = dial(port);
    ask(s, port, "GET", "/?edits", "");
  }
  ~editsStream() { close(s); }
  // stamps returns the stamps received so far, in order.
  std::vector<std::string> stamps() {
    std::vector<std::string> out;
    for (size_t at = 0; (at = raw.find("data: ", at)) != std::string::npos; at += 6)
      out.push_back(raw.substr(at + 6, raw.find('\n', at) - at - 6));
    return out;
  }
  // waitStamps reads until there are n stamps or the limit passes.
  bool waitStamps(size_t n, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (stamps().size() < n && std::chrono::steady_clock::now() < end)
      if (!pump(s, raw, 20)) break;
    return stamps().size() >= n;
  }
};

TEST_F(clientServing, liveReloadSendsANewStampSoonAfterAFileChanges) {
  auto c = serving(true);
  auto page = get(port, "/ann/notes");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body,
            "<html><head><title>vasp</title><script>new EventSource('/?edits').onmessage=e=>{const "
            "was=sessionStorage.src;sessionStorage.src=e.data;if(was&&was!==e.data)location.reload()}</script>"
            "</head><body></body></html>");

  editsStream e(port);
  ASSERT_TRUE(e.waitStamps(1, 5s)) << e.raw;
  EXPECT_NE(e.raw.find("Content-Type: text/event-stream\r\n"), std::string::npos) << e.raw;
  EXPECT_NE(e.raw.find("Cache-Control: no-cache\r\n"), std::string::npos) << e.raw;
  // An unchanged folder sends nothing more.
  EXPECT_FALSE(e.waitStamps(2, 700ms)) << e.raw;

  spill(src / "core/boot.js", "boot(2)");
  auto saved = std::chrono::steady_clock::now();
  ASSERT_TRUE(e.waitStamps(2, 5s)) << e.raw;
  // One tick is 300 ms; allow a loaded machine some more.
  EXPECT_LT(std::chrono::steady_clock::now() - saved, 1500ms);
  auto got = e.stamps();
  EXPECT_NE(got[0], got[1]);
}

TEST_F(clientServing, withoutLiveReloadThereIsNoStreamAndNoScript) {
  auto c = serving(false, false);
  auto r = get(port, "/?edits");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->head["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(r->body, slurp(top + "/src/index.html"));
  EXPECT_EQ(r->body.find("EventSource"), std::string::npos);
}

}  // namespace
