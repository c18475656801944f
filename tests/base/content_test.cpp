// Serving content: conditional requests, byte ranges, HEAD, content types and large files from disk.
#include "base/content.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/recorder.h"

namespace vasp {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;
using fields = std::vector<std::pair<std::string, std::string>>;

// stamp is 2021-01-02 03:04:05.5 UTC; answers carry it as whole seconds.
constexpr int64_t stamp = 1609556645'500000000;
// Because dates compare by whole seconds, an If-Modified-Since naming this second counts as not
// modified despite the dropped half second.
constexpr auto stampDate = "Sat, 02 Jan 2021 03:04:05 GMT";

// call is one request to serveContent: what the client asks and what the caller set beforehand.
struct call {
  // The defaults are a GET of a.txt with no request headers, where the caller has already set a
  // strong ETag "v1" and Cache-Control.
  std::string method = "GET";
  fields ask = {};
  fields preset = {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}};
  std::string name = "a.txt";
  int64_t mod = stamp;
};

// run records one answer. Request headers go on the request, and preset ones go on the response
// before serveContent, as a handler would set them. end finishes the recorded response.
recorded run(const call& c, const source& content) {
  auto r = record(c.method, "/a.txt");
  for (auto& [k, v] : c.ask) r.req.head.add(k, v);
  for (auto& [k, v] : c.preset) r.res->head().set(k, v);
  serveContent(*r.res, r.req, c.name, c.mod, content);
  r.res->end();
  return r;
}

// countingSource passes reads through and remembers how much was asked for.
struct countingSource : source {
  // countingSource keeps only a reference, so the wrapped source must outlive it.
  explicit countingSource(const source& in) : in(in) {}
  int64_t size() const override { return in.size(); }
  result<size_t> readAt(char* buf, size_t n, int64_t offset) const override {
    // largest is the biggest single read asked for, while total counts only bytes actually
    // returned. Both are mutable because readAt is const.
    largest = std::max(largest, n);
    auto got = in.readAt(buf, n, offset);
    if (got) total += *got;
    return got;
  }
  const source& in;
  mutable size_t largest = 0, total = 0;
};

// letters repeats the alphabet, so letters(28) is "abcdefghijklmnopqrstuvwxyzab" and a slice shows
// both content and position.
std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += char('a' + i % 26);
  return s;
}

// Tags are checked before dates: a non-matching If-None-Match gives 200 even though
// If-Modified-Since names a later second. If-None-Match compares weakly, If-Match compares
// strongly, and a write with a matching If-None-Match gets 412.
TEST(contentConditional, answersByTagsFirstThenDates) {
  struct { std::string_view what; std::string method; fields ask; int code; std::string etag = "\"v1\""; } cases[] = {
      {"no conditions", "GET", {}, 200},
      {"none-match same tag", "GET", {{"If-None-Match", "\"v1\""}}, 304},
      {"none-match compares weakly", "GET", {{"If-None-Match", "W/\"v1\""}}, 304},
      {"none-match other tag", "GET", {{"If-None-Match", "\"v2\""}}, 200},
      {"none-match any", "HEAD", {{"If-None-Match", "*"}}, 304},
      {"none-match list", "GET", {{"If-None-Match", "\"a\", W/\"v1\""}}, 304},
      {"none-match over two fields", "GET", {{"If-None-Match", "\"a\""}, {"If-None-Match", "\"v1\""}}, 304},
      {"none-match outranks a date", "GET",
       {{"If-None-Match", "\"v2\""}, {"If-Modified-Since", "Sat, 02 Jan 2021 03:04:06 GMT"}}, 200},
      {"modified-since in the same second", "GET", {{"If-Modified-Since", stampDate}}, 304},
      {"modified-since a second before", "GET", {{"If-Modified-Since", "Sat, 02 Jan 2021 03:04:04 GMT"}}, 200},
      {"modified-since old date form", "GET", {{"If-Modified-Since", "Saturday, 02-Jan-21 03:04:05 GMT"}}, 304},
      {"modified-since asctime form", "GET", {{"If-Modified-Since", "Sat Jan  2 03:04:05 2021"}}, 304},
      {"modified-since unreadable", "GET", {{"If-Modified-Since", "yesterday"}}, 200},
      {"match same tag", "GET", {{"If-Match", "\"v1\""}}, 200},
      {"match other tag", "GET", {{"If-Match", "\"v2\""}}, 412},
      {"match compares strongly", "GET", {{"If-Match", "W/\"v1\""}}, 412},
      {"weak tag never matches strongly", "GET", {{"If-Match", "W/\"v1\""}}, 412, "W/\"v1\""},
      {"match any", "GET", {{"If-Match", "*"}}, 200},
      {"match list", "GET", {{"If-Match", "\"x\",\"v1\""}}, 200},
      {"match without a tag to match", "GET", {{"If-Match", "\"v1\""}}, 412, ""},
      {"unmodified-since before", "GET", {{"If-Unmodified-Since", "Sat, 02 Jan 2021 03:04:04 GMT"}}, 412},
      {"unmodified-since same second", "GET", {{"If-Unmodified-Since", stampDate}}, 200},
      {"match outranks unmodified-since", "GET",
       {{"If-Match", "\"v1\""}, {"If-Unmodified-Since", "Sat, 02 Jan 2021 03:04:04 GMT"}}, 200},
      {"none-match on a write fails", "POST", {{"If-None-Match", "\"v1\""}}, 412},
      {"modified-since only for reads", "POST", {{"If-Modified-Since", "Sat, 02 Jan 2021 03:04:06 GMT"}}, 200},
  };
  std::string body = "hello";
  memorySource content(body);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    call k{.method = c.method, .ask = c.ask};
    // An empty etag clears every preset field, so that row has no ETag for If-Match to meet.
    if (c.etag.empty()) k.preset = {};
    else k.preset = {{"ETag", c.etag}};
    auto r = run(k, content);
    EXPECT_EQ(r.rec->code, c.code);
    // Only 200 and 412 answers carry a body to check; a 304 carries none.
    if (c.code == 200) {
      EXPECT_EQ(r.rec->out, body);
    } else if (c.code == 412) {
      EXPECT_EQ(r.rec->out, "412 precondition failed\n");
    }
  }
}

// A 304 must keep ETag, Last-Modified, Cache-Control and Vary but drop Content-Type and
// Content-Length, even though the caller set a type.
TEST(contentConditional, notModifiedKeepsValidatorsAndDropsBodyFields) {
  memorySource content("hello");
  auto r = run({.ask = {{"If-None-Match", "\"v1\""}},
                .preset = {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}, {"Vary", "Accept-Encoding"},
                           {"Content-Type", "text/plain"}}},
               content);
  auto& h = r.rec->head();
  EXPECT_EQ(r.rec->code, 304);
  EXPECT_EQ(r.rec->out, "");
  EXPECT_FALSE(h.has("Content-Type"));
  EXPECT_FALSE(h.has("Content-Length"));
  EXPECT_EQ(h.get("ETag"), "\"v1\"");
  EXPECT_EQ(h.get("Last-Modified"), stampDate);
  EXPECT_EQ(h.get("Cache-Control"), "no-cache");
  EXPECT_EQ(h.get("Vary"), "Accept-Encoding");
}

// With mod 0 there is no Last-Modified, and If-Modified-Since is ignored, so the full body goes
// out.
TEST(contentConditional, unknownModTimeSendsNoDateAndIgnoresDateConditions) {
  memorySource content("hello");
  auto r = run({.ask = {{"If-Modified-Since", "Sat, 02 Jan 2021 03:04:06 GMT"}}, .mod = 0}, content);
  EXPECT_EQ(r.rec->code, 200);
  EXPECT_FALSE(r.rec->head().has("Last-Modified"));
  EXPECT_EQ(r.rec->out, "hello");
}

// A suffix longer than the body gives all of it, and an end past the last byte is clamped.
// Unsatisfiable parts of a list are dropped. A malformed, overflowing or overlapping spec makes
// the answer ignore Range and send 200 with the whole body.
TEST(contentRange, answersSatisfiableRangesAndIgnoresMalformedOnes) {
  struct { std::string range, ifRange; int code; std::string contentRange; size_t from, length; } cases[] = {
      {"bytes=0-9", "", 206, "bytes 0-9/100", 0, 10},
      {"bytes=90-", "", 206, "bytes 90-99/100", 90, 10},
      {"bytes=-5", "", 206, "bytes 95-99/100", 95, 5},
      {"bytes=-500", "", 206, "bytes 0-99/100", 0, 100},
      {"bytes=95-200", "", 206, "bytes 95-99/100", 95, 5},
      {"bytes= 3-4 ", "", 206, "bytes 3-4/100", 3, 2},
      {"bytes=0-9,200-300", "", 206, "bytes 0-9/100", 0, 10},
      {"bytes=100-", "", 416, "bytes */100", 0, 0},
      {"bytes=-0", "", 416, "bytes */100", 0, 0},
      {"bytes=200-300,150-", "", 416, "bytes */100", 0, 0},
      {"bytes=5-2", "", 200, "", 0, 100},
      {"bytes=abc", "", 200, "", 0, 100},
      {"bytes=+1-2", "", 200, "", 0, 100},
      {"bytes=1-2-3", "", 200, "", 0, 100},
      {"bytes=", "", 200, "", 0, 100},
      {"items=0-5", "", 200, "", 0, 100},
      {"bytes=99999999999999999999-", "", 200, "", 0, 100},
      {"bytes=0-50,40-60", "", 200, "", 0, 100},
      {"bytes=0-9", "\"v1\"", 206, "bytes 0-9/100", 0, 10},
      {"bytes=0-9", "\"v2\"", 200, "", 0, 100},
      {"bytes=0-9", "W/\"v1\"", 200, "", 0, 100},
      {"bytes=0-9", stampDate, 206, "bytes 0-9/100", 0, 10},
      {"bytes=0-9", "Sat, 02 Jan 2021 03:04:04 GMT", 200, "", 0, 100},
  };
  auto body = letters(100);
  memorySource content(body);
  for (auto& c : cases) {
    SCOPED_TRACE(c.range + " / " + c.ifRange);
    call k{.ask = {{"Range", c.range}}};
    // If-Range keeps the range only when it names the strong current tag or exactly the
    // modification second. A weak tag or an earlier date falls back to the whole body.
    if (!c.ifRange.empty()) k.ask.push_back({"If-Range", c.ifRange});
    auto r = run(k, content);
    auto& h = r.rec->head();
    EXPECT_EQ(r.rec->code, c.code);
    EXPECT_EQ(h.get("Content-Range"), c.contentRange);
    if (c.code == 416) {
      EXPECT_EQ(r.rec->out, "416 requested range not satisfiable\n");
      continue;
    }
    EXPECT_EQ(r.rec->out, body.substr(c.from, c.length));
    EXPECT_EQ(h.get("Content-Length"), std::to_string(c.length));
    EXPECT_EQ(h.get("Accept-Ranges"), "bytes");
    EXPECT_EQ(h.get("Content-Type"), "text/plain; charset=utf-8");
  }
}

// With zero-length content, even a suffix range gets a plain 200 and no Content-Range.
TEST(contentRange, emptyContentIgnoresRanges) {
  memorySource content("");
  auto r = run({.ask = {{"Range", "bytes=-5"}}}, content);
  EXPECT_EQ(r.rec->code, 200);
  EXPECT_EQ(r.rec->head().get("Content-Length"), "0");
  EXPECT_FALSE(r.rec->head().has("Content-Range"));
}

struct part {
  std::map<std::string, std::string> head;
  std::string data;
};

// parseParts splits a multipart body on its boundary; a malformed body gives no parts.
std::vector<part> parseParts(std::string_view body, const std::string& boundary) {
  // open starts the body, and next, with its leading CRLF, ends each part's data. For example,
  // "--B\r\nK: V\r\n\r\nxyz\r\n--B--\r\n" yields one part with head K=V and data "xyz".
  std::vector<part> out;
  std::string open = "--" + boundary + "\r\n", next = "\r\n--" + boundary;
  if (!body.starts_with(open)) return {};
  body.remove_prefix(open.size());
  for (;;) {
    auto blank = body.find("\r\n\r\n");
    auto end = body.find(next);
    // A missing blank line, a missing boundary, or a boundary before the blank line rejects the
    // whole body.
    if (blank == std::string_view::npos || end == std::string_view::npos || end < blank) return {};
    part p;
    for (auto fieldsText = body.substr(0, blank); !fieldsText.empty();) {
      auto line = fieldsText.substr(0, fieldsText.find("\r\n"));
      // The min guard lets the last header line, which has no CRLF of its own, be consumed without
      // overrunning.
      fieldsText.remove_prefix(std::min(fieldsText.size(), line.size() + 2));
      auto colon = line.find(": ");
      if (colon == std::string_view::npos) return {};
      p.head[std::string(line.substr(0, colon))] = line.substr(colon + 2);
    }
    p.data = body.substr(blank + 4, end - blank - 4);
    out.push_back(std::move(p));
    // After a boundary, "--\r\n" closes the body; anything else must be a CRLF leading into the
    // next part's headers.
    body.remove_prefix(end + next.size());
    if (body == "--\r\n") return out;
    if (!body.starts_with("\r\n")) return {};
    body.remove_prefix(2);
  }
}

// Three ranges, the last a suffix meaning bytes 97-99, must come back as three parts in request
// order, each with its own Content-Range and the content's type.
TEST(contentRange, severalRangesMakeMultipartWithEachPartsRangeAndType) {
  auto body = letters(100);
  memorySource content(body);
  auto r = run({.ask = {{"Range", "bytes=0-4, 10-14,-3"}}}, content);
  auto& h = r.rec->head();
  ASSERT_EQ(r.rec->code, 206);
  auto type = h.get("Content-Type");
  constexpr auto prefix = "multipart/byteranges; boundary="sv;
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  // The boundary is whatever follows "boundary=" in the type, and it must be at least 16
  // characters long.
  auto boundary = type.substr(prefix.size());
  EXPECT_GE(boundary.size(), 16u);
  // Content-Length covers the whole multipart body, and no top-level Content-Range is sent.
  EXPECT_EQ(h.get("Content-Length"), std::to_string(r.rec->out.size()));
  EXPECT_FALSE(h.has("Content-Range"));

  auto parts = parseParts(r.rec->out, boundary);
  struct { std::string range, data; } want[] = {
      {"bytes 0-4/100", body.substr(0, 5)}, {"bytes 10-14/100", body.substr(10, 5)}, {"bytes 97-99/100", body.substr(97)}};
  ASSERT_EQ(parts.size(), std::size(want));
  for (size_t i = 0; i < parts.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].head["Content-Range"], want[i].range);
    EXPECT_EQ(parts[i].head["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(parts[i].data, want[i].data);
  }

  // A second multi-range answer must use a different boundary, so the two Content-Types differ.
  auto again = run({.ask = {{"Range", "bytes=0-4,10-14"}}}, content);
  EXPECT_NE(again.rec->head().get("Content-Type"), type) << "the boundary should be random";
}

// For no range, one range and two ranges, HEAD must give GET's status and length headers with an
// empty body.
TEST(contentHead, sendsTheHeadersOfGetWithoutBody) {
  auto body = letters(100);
  memorySource plain(body);
  for (std::string range : {"", "bytes=2-5", "bytes=0-1,5-6"}) {
    SCOPED_TRACE(range);
    call get;
    if (!range.empty()) get.ask = {{"Range", range}};
    call head = get;
    head.method = "HEAD";
    // HEAD reads through countingSource, so total stays 0 only if nothing is read, not even a
    // sniff of the type.
    countingSource counted(plain);
    auto g = run(get, plain), h = run(head, counted);
    EXPECT_EQ(h.rec->code, g.rec->code);
    EXPECT_EQ(h.rec->head().get("Content-Length"), g.rec->head().get("Content-Length"));
    EXPECT_EQ(h.rec->head().get("Content-Length"), std::to_string(g.rec->out.size()));
    EXPECT_EQ(h.rec->head().get("Content-Range"), g.rec->head().get("Content-Range"));
    EXPECT_EQ(h.rec->out, "");
    EXPECT_EQ(counted.total, 0u) << "HEAD should not read the content";
  }
}

// A preset Content-Type wins, then a known extension, then sniffing the bytes, so x.txt holding
// PNG bytes is still text/plain. The u16 row starts with the UTF-16 little-endian byte order mark.
TEST(contentType, comesFromTheCallerThenTheExtensionThenSniffing) {
  std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
  struct { std::string name, bytes, preset, want; } cases[] = {
      {"page.html", "plain words", "", "text/html; charset=utf-8"},
      {"x.txt", png, "", "text/plain; charset=utf-8"},
      {"noext", "<!DOCTYPE html><p>hi", "", "text/html; charset=utf-8"},
      {"image", png, "", "image/png"},
      {"doc", "%PDF-1.4\n%\xE2\xE3", "", "application/pdf"},
      {"blob", "\0\1\2\3"s, "", "application/octet-stream"},
      {"README", "just some text\n", "", "text/plain; charset=utf-8"},
      {"u16", "\xFF\xFEh\0i\0"s, "", "text/plain; charset=utf-16le"},
      {"a.html", "<p>", "application/x-thing", "application/x-thing"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    memorySource content(c.bytes);
    call k{.name = c.name};
    if (!c.preset.empty()) k.preset.push_back({"Content-Type", c.preset});
    auto r = run(k, content);
    EXPECT_EQ(r.rec->head().get("Content-Type"), c.want);
    // The body must be unchanged whatever type was chosen.
    EXPECT_EQ(r.rec->out, c.bytes);
  }
}

// folder is a temporary folder removed with the test.
struct folder {
  // The destructor removes the folder and everything in it, even when an assertion returns early.
  folder() {
    char tmpl[] = "/tmp/content_test.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~folder() { std::filesystem::remove_all(path); }
  std::string path;
};

// A fixed seed gives the same bytes on every run, and random bytes make any misplaced piece show.
std::string randomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen());
  return s;
}

// The temporary stream is flushed and closed at the end of the statement, before the file is read
// back.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(serveFile, streamsALargeFileInPiecesFromDisk) {
  folder dir;
  auto path = dir.path + "/big.bin";
  // 3 MiB plus 7 bytes leaves a short last piece after 48 whole 64 KiB pieces.
  auto bytes = randomBytes(3 * 1024 * 1024 + 7);
  writeFile(path, bytes);

  auto r = record("GET", "/big.bin");
  serveFile(*r.res, r.req, path);
  r.res->end();
  EXPECT_EQ(r.rec->code, 200);
  EXPECT_EQ(r.rec->head().get("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(r.rec->head().get("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(r.rec->out == bytes);
  // (3 * 1048576 + 7) / 65536 is 48 sends at least, so the body cannot have gone out in one write.
  EXPECT_GE(r.rec->sends, int(bytes.size() / 65536)) << "the body should go out in pieces";

  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // fd must stay open until the ranged run below has read from it.
  fileSource file(fd, int64_t(bytes.size()));
  countingSource counted(file);
  // The range covers bytes 1048576 through 2621439, that is 1572864 bytes starting at 1 MiB.
  auto ranged = run({.ask = {{"Range", "bytes=1048576-2621439"}}, .name = "big.bin"}, counted);
  ::close(fd);
  EXPECT_EQ(ranged.rec->code, 206);
  EXPECT_TRUE(ranged.rec->out == bytes.substr(1048576, 1572864));
  // No single read may ask for more than 64 KiB.
  EXPECT_LE(counted.largest, 65536u);
  // 1573376 bytes in all: 512 from the start of the file plus exactly the 1572864 of the range.
  EXPECT_EQ(counted.total, 1572864u + 512u) << "a sniff of the start, then only the range";
}

TEST(serveFile, answersNotFoundForMissingPathsAndFolders) {
  folder dir;
  ::mkdir((dir.path + "/sub").c_str(), 0755);
  // A missing file, a folder and a path under a missing folder must all give the same 404.
  for (std::string path : {dir.path + "/missing.txt", dir.path + "/sub", dir.path + "/missing/deeper"}) {
    SCOPED_TRACE(path);
    auto r = record("GET", "/x");
    serveFile(*r.res, r.req, path);
    r.res->end();
    EXPECT_EQ(r.rec->code, 404);
    EXPECT_EQ(r.rec->out, "404 page not found\n");
  }
}

TEST(serveFile, datesTheAnswerByTheFilesModificationTime) {
  folder dir;
  auto path = dir.path + "/style.css";
  writeFile(path, "p { color: red }\n");
  // Both access and modification times are set to stamp's second plus half a second, so
  // Last-Modified must show the truncated second.
  timespec times[2] = {{stamp / 1000000000, 500000000}, {stamp / 1000000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto r = record("GET", "/style.css");
  serveFile(*r.res, r.req, path);
  r.res->end();
  EXPECT_EQ(r.rec->code, 200);
  // The .css extension gives text/css with a UTF-8 charset.
  EXPECT_EQ(r.rec->head().get("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(r.rec->head().get("Last-Modified"), stampDate);
  EXPECT_EQ(r.rec->out, "p { color: red }\n");

  // If-Modified-Since naming the file's own second must give 304.
  auto again = record("GET", "/style.css");
  again.req.head.set("If-Modified-Since", stampDate);
  serveFile(*again.res, again.req, path);
  again.res->end();
  EXPECT_EQ(again.rec->code, 304);
}

}  // namespace
}  // namespace vasp
