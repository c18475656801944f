// Answers over a source: validators and conditional requests, byte ranges and multipart/byteranges,
// with the body read and written in pieces so a file's size never decides the memory a serve takes.
#include "base/content.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <vector>

#include "base/mime.h"

namespace vasp {

namespace {

constexpr size_t chunkSize = 65536;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ---- dates: HTTP's three date forms in, the fixed form out; whole seconds since the epoch.

constexpr std::string_view dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string httpDate(int64_t secs) {
  time_t t = secs;
  tm g{};
  gmtime_r(&t, &g);
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayNames[g.tm_wday].data(), g.tm_mday,
           monthNames[g.tm_mon].data(), g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
  return buf;
}

// dateReader walks a date text piece by piece; the first mismatch clears ok for good.
struct dateReader {
  std::string_view s;
  bool ok = true;

  void lit(std::string_view p) {
    if (ok && s.starts_with(p)) s.remove_prefix(p.size());
    else ok = false;
  }
  int num(size_t least, size_t most) {
    size_t n = 0;
    int v = 0;
    while (n < most && n < s.size() && s[n] >= '0' && s[n] <= '9') v = v * 10 + (s[n++] - '0');
    if (n < least) ok = false;
    s.remove_prefix(n);
    return v;
  }
  std::string_view word() {
    size_t n = 0;
    while (n < s.size() && ((s[n] | 0x20) >= 'a' && (s[n] | 0x20) <= 'z')) n++;
    if (n == 0) ok = false;
    auto w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
  }
  int month() {
    auto w = word();
    for (int i = 0; i < 12; i++)
      if (sameName(w, monthNames[i])) return i;
    ok = false;
    return 0;
  }
  void clock(tm& t) {
    t.tm_hour = num(2, 2);
    lit(":");
    t.tm_min = num(2, 2);
    lit(":");
    t.tm_sec = num(2, 2);
  }
};

// parseHttpDate reads "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" or
// "Sun Nov  6 08:49:37 1994"; nullopt for anything else.
std::optional<int64_t> parseHttpDate(std::string_view text) {
  dateReader p{trim(text)};
  tm t{};
  p.word();  // the weekday says nothing the date does not
  if (p.s.starts_with(",")) {
    p.lit(", ");
    bool shortYear = p.s.size() > 2 && p.s[2] == '-';
    t.tm_mday = p.num(2, 2);
    p.lit(shortYear ? "-" : " ");
    t.tm_mon = p.month();
    p.lit(shortYear ? "-" : " ");
    if (shortYear) {
      int y = p.num(2, 2);
      t.tm_year = y < 69 ? y + 100 : y;
    } else {
      t.tm_year = p.num(4, 4) - 1900;
    }
    p.lit(" ");
    p.clock(t);
    p.lit(" GMT");
  } else {
    p.lit(" ");
    t.tm_mon = p.month();
    p.lit(" ");
    if (p.s.starts_with(" ")) p.lit(" ");
    t.tm_mday = p.num(1, 2);
    p.lit(" ");
    p.clock(t);
    p.lit(" ");
    t.tm_year = p.num(4, 4) - 1900;
  }
  if (!p.ok || !p.s.empty()) return std::nullopt;
  if (t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60) return std::nullopt;
  return int64_t(timegm(&t));
}

int64_t floorSeconds(int64_t nanos) {
  int64_t s = nanos / 1000000000;
  return nanos % 1000000000 < 0 ? s - 1 : s;
}

// ---- entity tags

// scanTag splits the first entity tag, W/"x" or "x", off s; an empty tag when s does not start with one.
std::pair<std::string_view, std::string_view> scanTag(std::string_view s) {
  s = trim(s);
  size_t start = s.starts_with("W/") ? 2 : 0;
  if (s.size() < start + 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); i++) {
    unsigned char c = s[i];
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    if (c != 0x21 && (c < 0x23 || c == 0x7f)) return {};
  }
  return {};
}

bool strongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && a[0] == '"'; }

bool weakMatch(std::string_view a, std::string_view b) {
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return !a.empty() && a == b;
}

// listMatches tells whether an If-Match or If-None-Match list ("*", or tags between commas) names tag.
bool listMatches(std::string_view list, std::string_view tag, bool weak) {
  for (;;) {
    list = trim(list);
    if (list.empty()) return false;
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return true;
    auto [t, rest] = scanTag(list);
    if (t.empty()) return false;
    if (weak ? weakMatch(t, tag) : strongMatch(t, tag)) return true;
    list = rest;
  }
}

// joined gives every value of a list field as one list, since a client may split it over lines.
std::string joined(const headers& h, std::string_view name) {
  std::string out;
  for (auto& v : h.all(name)) {
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

// ---- conditions

// precondition gives the status that ends the request before any body (412 or 304), or 0 to go on.
// A tag list outranks its date field, and If-Modified-Since is read only by GET and HEAD.
int precondition(const request& r, std::string_view etag, std::optional<int64_t> mod) {
  bool getOrHead = r.method == "GET" || r.method == "HEAD";
  auto ifMatch = joined(r.head, "If-Match");
  if (!ifMatch.empty()) {
    if (!listMatches(ifMatch, etag, false)) return 412;
  } else if (mod) {
    auto t = parseHttpDate(r.head.get("If-Unmodified-Since"));
    if (t && *mod > *t) return 412;
  }
  auto ifNoneMatch = joined(r.head, "If-None-Match");
  if (!ifNoneMatch.empty()) {
    if (listMatches(ifNoneMatch, etag, true)) return getOrHead ? 304 : 412;
  } else if (getOrHead && mod) {
    auto t = parseHttpDate(r.head.get("If-Modified-Since"));
    if (t && *mod <= *t) return 304;
  }
  return 0;
}

// rangeAllowed tells whether If-Range lets a Range apply: its tag must match strongly, or its date
// equal the modification time exactly; anything else asks for the whole.
bool rangeAllowed(const request& r, std::string_view etag, std::optional<int64_t> mod) {
  auto field = r.head.get("If-Range");
  auto ifRange = trim(field);
  if (ifRange.empty()) return true;
  if (ifRange[0] == '"' || ifRange.starts_with("W/")) return strongMatch(scanTag(ifRange).first, etag);
  auto t = parseHttpDate(ifRange);
  return mod && t && *t == *mod;
}

// ---- ranges

struct span {
  int64_t start, length;
};

std::optional<int64_t> number(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// parseRanges reads a Range field against size (above 0): the satisfiable ranges in order, an empty
// list when none is, nullopt when the field is malformed and so ignored.
std::optional<std::vector<span>> parseRanges(std::string_view field, int64_t size) {
  field = trim(field);
  if (field.size() < 6 || !sameName(field.substr(0, 6), "bytes=")) return std::nullopt;
  std::vector<span> out;
  bool any = false;
  for (auto rest = field.substr(6); !rest.empty();) {
    auto comma = rest.find(',');
    auto part = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (part.empty()) continue;
    auto dash = part.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first = trim(part.substr(0, dash)), last = trim(part.substr(dash + 1));
    any = true;
    if (first.empty()) {  // the last n bytes; n = 0 asks for nothing and cannot be met
      auto n = number(last);
      if (!n) return std::nullopt;
      if (*n > 0) out.push_back({size - std::min(*n, size), std::min(*n, size)});
      continue;
    }
    auto a = number(first);
    auto b = last.empty() ? std::optional<int64_t>(INT64_MAX) : number(last);
    if (!a || !b || *b < *a) return std::nullopt;
    if (*a < size) out.push_back({*a, std::min(*b, size - 1) - *a + 1});
  }
  if (!any) return std::nullopt;
  return out;
}

// overlapping tells whether any two ranges share a byte. Disjoint ranges can never add up to more
// than the whole, so refusing overlaps also bounds the work a many-ranged request can cause.
bool overlapping(std::vector<span> spans) {
  std::sort(spans.begin(), spans.end(), [](auto& a, auto& b) { return a.start < b.start; });
  for (size_t i = 1; i < spans.size(); i++)
    if (spans[i].start < spans[i - 1].start + spans[i - 1].length) return true;
  return false;
}

std::string contentRange(const span& s, int64_t size) {
  return "bytes " + std::to_string(s.start) + "-" + std::to_string(s.start + s.length - 1) + "/" +
         std::to_string(size);
}

// ---- writing

// copyBytes streams length bytes from offset in pieces; false when a read fails, the source ends
// early or the client has gone.
bool copyBytes(response& w, const source& content, int64_t offset, int64_t length) {
  std::string buf(size_t(std::min<int64_t>(length, chunkSize)), '\0');
  while (length > 0) {
    auto got = content.readAt(buf.data(), size_t(std::min<int64_t>(length, int64_t(buf.size()))), offset);
    if (!got || *got == 0) return false;
    if (!w.write({buf.data(), *got})) return false;
    offset += int64_t(*got);
    length -= int64_t(*got);
  }
  return true;
}

// boundary is random so that no file's bytes can pose as a part's delimiter.
std::string boundary() {
  unsigned char raw[30];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    std::random_device rd;
    for (auto& b : raw) b = (unsigned char)rd();
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// serveParts answers several ranges as one multipart/byteranges body, its length worked out before.
void serveParts(response& w, const std::vector<span>& spans, const std::string& type, const source& content,
                int64_t size, bool body) {
  auto mark = boundary();
  std::vector<std::string> heads;
  int64_t total = 0;
  for (auto& s : spans) {
    std::string h = heads.empty() ? "--" : "\r\n--";
    h += mark + "\r\nContent-Range: " + contentRange(s, size) + "\r\n";
    if (!type.empty()) h += "Content-Type: " + type + "\r\n";
    h += "\r\n";
    total += int64_t(h.size()) + s.length;
    heads.push_back(std::move(h));
  }
  std::string close = "\r\n--" + mark + "--\r\n";
  total += int64_t(close.size());
  w.head().set("Content-Type", "multipart/byteranges; boundary=" + mark);
  w.head().set("Content-Length", std::to_string(total));
  w.status(206);
  if (!body) return;
  for (size_t i = 0; i < spans.size(); i++)
    if (!w.write(heads[i]) || !copyBytes(w, content, spans[i].start, spans[i].length)) return;
  w.write(close);
}

// contentType settles the Content-Type header: the caller's, the extension's or a sniff of the start.
result<std::string> contentType(response& w, std::string_view name, const source& content) {
  if (w.head().has("Content-Type")) {
    auto t = w.head().get("Content-Type");
    if (t.empty()) w.head().del("Content-Type");
    return t;
  }
  std::string t(typeByExtension(name));
  if (t.empty()) {
    char buf[sniffLength];
    size_t n = 0;
    while (n < sizeof buf) {
      auto got = content.readAt(buf + n, sizeof buf - n, int64_t(n));
      if (!got) return fail(got.error());
      if (*got == 0) break;
      n += *got;
    }
    t = sniff({buf, n});
  }
  w.head().set("Content-Type", t);
  return t;
}

// notModified answers 304, keeping the validators and caching fields but no description of a body.
void notModified(response& w) {
  for (auto name : {"Content-Type", "Content-Length", "Content-Encoding", "Content-Range"}) w.head().del(name);
  w.status(304);
}

void refuse(response& w, std::string_view message, int status) {
  for (auto name : {"Content-Length", "Content-Encoding"}) w.head().del(name);
  fault(w, message, status);
}

// fd closes a descriptor when it goes out of scope.
struct fd {
  int n;
  ~fd() {
    if (n >= 0) ::close(n);
  }
};

}  // namespace

result<size_t> memorySource::readAt(char* buf, size_t n, int64_t offset) const {
  if (offset < 0 || uint64_t(offset) >= bytes_.size()) return 0;
  size_t k = std::min(n, bytes_.size() - size_t(offset));
  std::memcpy(buf, bytes_.data() + offset, k);
  return k;
}

result<size_t> fileSource::readAt(char* buf, size_t n, int64_t offset) const {
  if (offset < 0 || offset >= size_) return 0;
  n = size_t(std::min<int64_t>(int64_t(n), size_ - offset));
  for (;;) {
    ssize_t got = ::pread(fd_, buf, n, offset);
    if (got >= 0) return size_t(got);
    if (errno != EINTR) return fail(std::string("read: ") + std::strerror(errno));
  }
}

void serveContent(response& w, request& r, std::string_view name, int64_t modTimeNanos, const source& content) {
  std::optional<int64_t> mod;
  if (modTimeNanos != 0) {
    mod = floorSeconds(modTimeNanos);  // dates on the wire carry whole seconds only
    w.head().set("Last-Modified", httpDate(*mod));
  }
  auto etag = w.head().get("ETag");
  if (int code = precondition(r, etag, mod)) {
    if (code == 304) return notModified(w);
    return refuse(w, "412 precondition failed", 412);
  }
  int64_t size = content.size();
  if (size < 0) return refuse(w, "500 internal server error", 500);
  auto type = contentType(w, name, content);
  if (!type) return refuse(w, "500 internal server error", 500);

  bool getOrHead = r.method == "GET" || r.method == "HEAD";
  std::vector<span> spans;
  // An empty body has no range to give; clients that always send Range still get their 200.
  if (getOrHead && size > 0 && r.head.has("Range") && rangeAllowed(r, etag, mod)) {
    auto parsed = parseRanges(r.head.get("Range"), size);
    if (parsed && parsed->empty()) {
      w.head().set("Content-Range", "bytes */" + std::to_string(size));
      return refuse(w, "416 requested range not satisfiable", 416);
    }
    if (parsed && !overlapping(*parsed)) spans = std::move(*parsed);
  }
  w.head().set("Accept-Ranges", "bytes");
  bool body = !w.headOnly && r.method != "HEAD";
  if (spans.size() > 1) return serveParts(w, spans, *type, content, size, body);

  span whole{0, size};
  if (spans.size() == 1) {
    whole = spans[0];
    w.head().set("Content-Range", contentRange(whole, size));
    w.status(206);
  }
  w.head().set("Content-Length", std::to_string(whole.length));
  w.status(200);
  if (body) copyBytes(w, content, whole.start, whole.length);
}

void serveFile(response& w, request& r, const std::string& path) {
  // O_NONBLOCK keeps a named pipe from holding the open; reads of a plain file ignore it.
  fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (f.n < 0 || ::fstat(f.n, &st) != 0) {
    bool missing = errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM ||
                   errno == ELOOP || errno == ENAMETOOLONG;
    return fault(w, missing ? "404 page not found" : "500 internal server error", missing ? 404 : 500);
  }
  if (!S_ISREG(st.st_mode)) return fault(w, "404 page not found", 404);
  int64_t mod = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  serveContent(w, r, path, mod, fileSource(f.n, int64_t(st.st_size)));
}

}  // namespace vasp
