// Serving the web client from the real quorbel: the app page for any address, cache rules, the way
// back into a place, the method check and live reload; and the place prefix and source stamp in-process.
#include "sidecar/serve_client.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "outline/blob.h"
#include "tests/sidecar/run.h"

using namespace run;

namespace {

// placeRoot returns the prefix only for three shapes: /api/repo/<id>/file/<key>,
// /api/users/<name>/file/<key> and /api/explore/<key>, followed by nothing or by a further path. A
// wrong segment such as blob or other gives an empty string, and so does a path cut short before
// the key, a relative path, a match that starts further in, or an empty path.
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
    // SCOPED_TRACE names the failing path, because one loop checks every row.
    EXPECT_EQ(vasp::placeRoot(c.path), c.want);
  }
}

// The stamp is a wrapping sum of (mtime XOR size) in base 36; the expected texts were worked out by hand.
TEST(stampOf, sumsTimesAndSizesInBase36AndWraps) {
  tempDir d;
  // Both the access time and the change time are set to fixed values, so the stamp depends only on
  // the numbers given here and not on when the test runs.
  auto file = [&](const std::string& name, const std::string& bytes, int64_t sec, long nsec) {
    spill(d.path / name, bytes);
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, (d.path / name).c_str(), t, 0), 0);
  };
  // A folder with no files sums to zero, which prints as "0".
  EXPECT_EQ(vasp::stampOf(*vasp::diskTree(d.path.string())), "0");

  file("a.txt", "abc", 1, 0);
  file("sub/b.txt", "", 2, 0);
  // A folder with nothing in it is added next to the files, so the expected text also covers that
  // case.
  fs::create_directories(d.path / "empty");
  EXPECT_EQ(vasp::stampOf(*vasp::diskTree(d.path.string())), "1dm4etf");

  // Two files far in the future: the sum passes the largest signed value and turns negative.
  fs::remove_all(d.path / "sub");
  // The sub folder is gone, so only a.txt and c.txt count here, and both get the same far-future
  // second.
  file("a.txt", "x", 8835955200, 5);
  file("c.txt", "xy", 8835955200, 0);
  EXPECT_EQ(vasp::stampOf(*vasp::diskTree(d.path.string())), "-5vxbm3pe23ga");
}

// Each test writes a small client folder under a fresh temporary home and then starts quorbel
// itself on it, or on the carried client.
class clientServing : public ::testing::Test {
 protected:
  // Each file is there for a rule: the app page, a plain script, a stylesheet, a vendor file that
  // gets the year-long cache, and the views script that gets its own security policy.
  void SetUp() override {
    spill(src / "index.html", "<html><head><title>vasp</title></head><body></body></html>");
    spill(src / "core/boot.js", "boot()");
    spill(src / "style.css", "body{}");
    spill(src / "vendor/three/three.module.min.js", "export const three = 3");
    spill(src / "views/box.js", "onmessage = () => {}");
  }
  // serving starts quorbel on the temp client folder; edits turns live reload on.
  std::unique_ptr<child> serving(bool edits, bool withSrc = true) {
    // The child learns the port only through QUORBEL_PORT, so a new free port is picked for each
    // start.
    port = freePort();
    // When withSrc is false, QUORBEL_SRC is empty and the server answers from the client it
    // carries; those tests compare against files under top's src folder instead of src.
    auto c = start(exe, {"quorbel"},
                   {{"HOME", home.path.string()},
                    {"QUORBEL_PORT", std::to_string(port)},
                    {"QUORBEL_SRC", withSrc ? src.string() : ""},
                    {"QUORBEL_EDITS", edits ? "1" : ""}});
    // The first line the child writes is its address, and reading it waits until the server
    // listens, so requests made after this line do not race the start.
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
  // year is the cache rule the vendor three file must get, and page is the type of the app page.
  const std::string year = "public, max-age=31536000, immutable", page = "text/html; charset=utf-8";
  // The Referer points at a page inside a repo place, so its place prefix is /api/repo/R1/file/K1.
  std::string inPlace = "Referer: " + origin() + "/api/repo/R1/file/K1/site/index.html\r\n";

  // Paths that name no file, such as /someone/notes, / and the folder /core, get the app page,
  // while files get their own bytes. An empty cache or location means the header must be missing,
  // since operator[] on a missing name yields an empty string.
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
      {"HEAD", "/core/boot.js", "", 405, "method not allowed\n", "", "", ""},
      {"PUT", "/core/boot.js", "Content-Length: 0\r\n", 405, "method not allowed\n", "", "", ""},
      {"POST", "/", "Content-Length: 0\r\n", 405, "method not allowed\n", "", "", ""},
      {"DELETE", "/someone/notes", "", 405, "method not allowed\n", "", "", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.method + " " + k.path + " " + k.extra);
    // get sends the method and the extra header lines as written, so each extra entry ends in
    // CRLF.
    auto r = get(port, k.path, k.method, k.extra);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    // A HEAD answer brings back no body, so its body is not compared.
    if (k.method != "HEAD") {
      EXPECT_EQ(r->body, k.body);
    }
    EXPECT_EQ(r->head["cache-control"], k.cache);
    if (!k.type.empty()) {
      EXPECT_EQ(r->head["content-type"], k.type);
    }
    EXPECT_EQ(r->head["location"], k.location);
    // Only views/box.js may carry a content security policy; no answer in this table may have one.
    EXPECT_EQ(r->head.contains("content-security-policy"), false);
  }

  // The views script is limited to scripts from blob: addresses and may load nothing else.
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

// A higher weight wins, and br wins a tie. Names are matched without regard to case, * counts for
// both forms, and q=0 rules a form out. A form that is not on disk is never picked. identity, an
// empty header, or the header with q=2 and q=x all give no coding.
TEST(pickCoding, takesTheBetterWeightedFormThatExists) {
  struct { std::string accept; bool br, gzip; std::string want; } cases[] = {
      {"gzip, deflate, br", true, true, "br"},
      {"gzip, deflate, br", false, true, "gzip"},
      {"gzip, deflate, br", true, false, "br"},
      {"gzip;q=1, br;q=0.5", true, true, "gzip"},
      {"br;q=0, gzip", true, true, "gzip"},
      {"BR", true, true, "br"},
      {"*", true, true, "br"},
      {"*;q=0, gzip", true, true, "gzip"},
      {"identity", true, true, ""},
      {"", true, true, ""},
      {"br;q=2, gzip;q=x", true, true, ""},
      {"gzip", false, false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.accept);
    EXPECT_EQ(vasp::pickCoding(c.accept, c.br, c.gzip), c.want);
  }
}

TEST_F(clientServing, aFileFromAFolderIsTaggedByItsBlobIdAndAnsweredUnchangedWith304) {
  auto c = serving(false);
  // The request accepts both compressed forms, yet the answer below must be plain.
  auto r = get(port, "/core/boot.js", "GET", "Accept-Encoding: gzip, br\r\n");
  ASSERT_TRUE(r);
  // The tag is the quoted blob id of the bytes currently on disk.
  std::string tag = "\"" + vasp::blobID("boot()") + "\"";
  EXPECT_EQ(r->head["etag"], tag);
  // Nothing compressed is prepared for a folder being worked on.
  EXPECT_FALSE(r->head.contains("content-encoding"));
  EXPECT_FALSE(r->head.contains("vary"));

  // A matching If-None-Match gives 304 with no body, and the tag is sent again.
  auto same = get(port, "/core/boot.js", "GET", "If-None-Match: " + tag + "\r\n");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  EXPECT_EQ(same->head["etag"], tag);

  // After the file changes, the old tag no longer matches, so the full new body comes back with a
  // tag made from the new bytes. This shows the tag is worked out from the file at request time.
  spill(src / "core/boot.js", "boot(2)");
  auto changed = get(port, "/core/boot.js", "GET", "If-None-Match: " + tag + "\r\n");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, "boot(2)");
  EXPECT_EQ(changed->head["etag"], "\"" + vasp::blobID("boot(2)") + "\"");
}

std::string gunzip(const std::string& in) {
  // The window bits are 15 + 16: 15 is zlib's largest window, and the added 16 makes inflate
  // expect a gzip header and trailer.
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "(bad)";
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  int rc = Z_OK;
  // inflate returns Z_OK while it still has work to do. Z_STREAM_END ends the loop as a success,
  // and any other code ends it as a failure.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // The bytes written on this pass are the buffer size minus the room left in it.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  // A truncated or corrupt stream returns "(bad)", so the comparison with the plain text fails
  // instead of passing on part of the output.
  return rc == Z_STREAM_END ? out : "(bad)";
}

std::string unbrotli(const std::string& in) {
  // Null allocator functions make the decoder use its default allocation.
  auto* d = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  const uint8_t* next = reinterpret_cast<const uint8_t*>(in.data());
  size_t avail = in.size();
  BrotliDecoderResult rc;
  do {
    uint8_t buf[65536];
    uint8_t* at = buf;
    size_t room = sizeof buf;
    // The decoder moves next and avail forward through the input, and moves at and room through
    // the output buffer.
    rc = BrotliDecoderDecompressStream(d, &avail, &next, &room, &at, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - room);
  } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(d);
  return rc == BROTLI_DECODER_RESULT_SUCCESS ? out : "(bad)";
}

// The carried client: text files come compressed as the browser accepts them, each form with its own tag.
TEST_F(clientServing, theCarriedClientSendsPreparedCompressedFormsWithTheirOwnTags) {
  // Passing false for withSrc makes the server answer from the client it carries, not from the
  // temporary folder.
  auto c = serving(false, false);
  const std::string path = "/vendor/ovra/ovra.css";
  std::string plain = slurp(top + "/src" + path);
  // The file must be large enough for compression to shrink it clearly, as checked below.
  ASSERT_GT(plain.size(), 1000u);
  std::string blob = vasp::blobID(plain);

  // An empty accept sends no Accept-Encoding header on the first request, and it must still get
  // the plain form.
  struct { std::string accept, coding; } cases[] = {
      {"gzip, deflate, br", "br"}, {"gzip", "gzip"}, {"br;q=0.5, gzip", "gzip"}, {"", ""}, {"identity", ""}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.accept);
    auto r = get(port, path, "GET", k.accept.empty() ? "" : "Accept-Encoding: " + k.accept + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->head["vary"], "Accept-Encoding");
    EXPECT_EQ(r->head["cache-control"], "no-cache");
    EXPECT_EQ(r->head["content-type"], "text/css; charset=utf-8");
    // A compressed form's tag is the plain blob id with "+br" or "+gzip" added inside the quotes,
    // while the plain form keeps the bare id.
    std::string tag = "\"" + blob + (k.coding.empty() ? "" : "+" + k.coding) + "\"";
    EXPECT_EQ(r->head["etag"], tag);
    EXPECT_EQ(r->head.contains("content-encoding") ? r->head["content-encoding"] : "", k.coding);
    std::string body = k.coding == "br" ? unbrotli(r->body) : k.coding == "gzip" ? gunzip(r->body) : r->body;
    EXPECT_EQ(body, plain);
    if (!k.coding.empty()) {
      // A compressed body must come in under nine tenths of the plain size; for example, a
      // 2000-byte file must shrink below 1800 bytes.
      EXPECT_LT(r->body.size(), plain.size() * 9 / 10);
    }

    // The same accept value together with the tag just received must give 304. In the empty case
    // an empty Accept-Encoding header is sent here.
    auto same = get(port, path, "GET", "Accept-Encoding: " + k.accept + "\r\nIf-None-Match: " + tag + "\r\n");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(same->head["etag"], tag);
  }
  // A tag of another form of the same bytes is another representation: the answer is whole.
  auto other = get(port, path, "GET", "Accept-Encoding: gzip\r\nIf-None-Match: \"" + blob + "+br\"\r\n");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(gunzip(other->body), plain);

  // three.js, brought in at install time, is carried too, compressed and cacheable for a year.
  auto three = get(port, "/vendor/three/three.module.min.js", "GET", "Accept-Encoding: br\r\n");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->status, 200);
  EXPECT_EQ(three->head["content-encoding"], "br");
  EXPECT_EQ(three->head["cache-control"], "public, max-age=31536000, immutable");
  EXPECT_EQ(unbrotli(three->body), slurp(top + "/src/vendor/three/three.module.min.js"));

  // Fonts are compressed already: sent as they are, whatever is accepted.
  auto font = get(port, "/vendor/brand/design/type/under.woff2", "GET", "Accept-Encoding: gzip, br\r\n");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->status, 200);
  EXPECT_EQ(font->body, slurp(top + "/src/vendor/brand/design/type/under.woff2"));
  EXPECT_FALSE(font->head.contains("content-encoding"));
  EXPECT_FALSE(font->head.contains("vary"));
  EXPECT_EQ(font->head["etag"], "\"" + vasp::blobID(font->body) + "\"");
}

// The page and the theme name these files and tokens; a fresh build must carry every one of them.
TEST_F(clientServing, theCarriedClientHoldsTheDesignFilesThePageAndThemeName) {
  auto c = serving(false, false);
  std::vector<std::string> paths = {
      "vendor/ovra/ovra.css", "vendor/ovra/icons.svg", "vendor/brand/design/styles.css",
      "vendor/brand/design/kind/kind.css", "vendor/brand/design/type/garamond.woff2",
      "vendor/brand/design/type/garamond-italic.woff2", "vendor/brand/design/type/under.woff2",
      "images/ride-motion.svg", "images/quorbel.mp3", "images/om.mp3", "images/icon.png",
      "vendor/three/three.module.min.js", "vendor/three/examples/jsm/loaders/OBJLoader.js",
      "vendor/three/examples/jsm/controls/OrbitControls.js"};
  // One icon for each kind name is added to the list of files that must be present.
  for (auto kind : {"audio", "book", "database", "deck", "drawing", "folder", "font", "image", "import", "midi",
                    "model", "page", "research", "shortcut", "site", "table", "text", "timeline", "video"})
    paths.push_back(std::string("vendor/brand/design/kind/") + kind + ".svg");
  for (auto& p : paths) {
    SCOPED_TRACE(p);
    auto r = get(port, "/" + p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, slurp(top + "/src/" + p));
    // The size floor fails an empty or nearly empty file, even where its bytes match the carried
    // copy.
    EXPECT_GT(r->body.size(), 100u);
  }

  // The theme sets these on the root element; the style sheet gives each a light and a dark value.
  std::string styles = get(port, "/vendor/brand/design/styles.css")->body;
  // Everything after this selector counts as the dark block, and everything before it as the light
  // one.
  size_t dark = styles.find("[data-theme=\"dark\"] {");
  ASSERT_NE(dark, std::string::npos);
  for (auto token : {"--color-primary-foreground", "--color-primary-background", "--color-secondary-background",
                     "--color-tertiary-background", "--color-secondary-foreground", "--color-tertiary-foreground",
                     "--color-accent-primary", "--color-accent-secondary"}) {
    SCOPED_TRACE(token);
    // The first definition of the token must come before the dark block; if the token is missing,
    // find returns npos and this check fails.
    size_t light = styles.find(std::string(token) + ":");
    EXPECT_LT(light, dark);
    // The same token must also be defined again after the start of the dark block.
    EXPECT_NE(styles.find(std::string(token) + ":", dark), std::string::npos);
  }
  EXPECT_NE(styles.find("--font-primary:"), std::string::npos);
  // Each font file checked above must be named by a url() in the stylesheet.
  for (auto font : {"type/garamond.woff2", "type/garamond-italic.woff2", "type/under.woff2"})
    EXPECT_NE(styles.find(std::string("url(\"") + font + "\")"), std::string::npos) << font;
}

TEST_F(clientServing, withoutAnIndexPagePathsAre404ButFilesStillServe) {
  // The index page is removed before the server starts, so the app page is missing from the start.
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
  // s is the connection to the server, and raw holds every byte read from it, response headers
  // included.
  int s = -1;
  std::string raw;
  editsStream(int port) {
    s = dial(port);
    // Only the request is sent here; nothing is read until waitStamps pumps the socket.
    ask(s, port, "GET", "/?edits", "");
  }
  ~editsStream() { close(s); }
  // stamps returns the stamps received so far, in order.
  std::vector<std::string> stamps() {
    std::vector<std::string> out;
    // Each "data: " marks one stamp, which runs up to the newline that follows it. The search then
    // moves past the marker, so two identical stamps are still counted twice.
    for (size_t at = 0; (at = raw.find("data: ", at)) != std::string::npos; at += 6)
      out.push_back(raw.substr(at + 6, raw.find('\n', at) - at - 6));
    return out;
  }
  // waitStamps reads until there are n stamps or the limit passes.
  bool waitStamps(size_t n, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // Each pump waits a short time for more bytes, and the loop ends early if pump reports false.
    while (stamps().size() < n && std::chrono::steady_clock::now() < end)
      if (!pump(s, raw, 20)) break;
    return stamps().size() >= n;
  }
};

TEST_F(clientServing, liveReloadSendsANewStampSoonAfterAFileChanges) {
  auto c = serving(true);
  auto page = get(port, "/ann/notes");
  ASSERT_TRUE(page);
  // In live-reload mode a script is put just before </head>. It keeps the last stamp in
  // sessionStorage and reloads the page only when a stamp arrives that differs from one it already
  // saw, so the first stamp never causes a reload.
  EXPECT_EQ(page->body,
            "<html><head><title>vasp</title><script>new EventSource('/?edits').onmessage=e=>{const "
            "was=sessionStorage.src;sessionStorage.src=e.data;if(was&&was!==e.data)location.reload()}</script>"
            "</head><body></body></html>");

  editsStream e(port);
  // A stamp must arrive as soon as the stream opens, before any file has changed.
  ASSERT_TRUE(e.waitStamps(1, 5s)) << e.raw;
  EXPECT_NE(e.raw.find("Content-Type: text/event-stream\r\n"), std::string::npos) << e.raw;
  EXPECT_NE(e.raw.find("Cache-Control: no-cache\r\n"), std::string::npos) << e.raw;
  // An unchanged folder sends nothing more.
  EXPECT_FALSE(e.waitStamps(2, 700ms)) << e.raw;

  spill(src / "core/boot.js", "boot(2)");
  auto saved = std::chrono::steady_clock::now();
  // Saving the file must send a second stamp.
  ASSERT_TRUE(e.waitStamps(2, 5s)) << e.raw;
  // One tick is 300 ms; allow a loaded machine some more.
  EXPECT_LT(std::chrono::steady_clock::now() - saved, 1500ms);
  auto got = e.stamps();
  // The stamp after the change must differ from the one before it, or the page script would not
  // reload.
  EXPECT_NE(got[0], got[1]);
}

TEST_F(clientServing, withoutLiveReloadThereIsNoStreamAndNoScript) {
  auto c = serving(false, false);
  // With edits off, /?edits is just another app-page path, so the query is not treated as a
  // stream.
  auto r = get(port, "/?edits");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->head["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(r->body, slurp(top + "/src/index.html"));
  EXPECT_EQ(r->body.find("EventSource"), std::string::npos);
}

}  // namespace
