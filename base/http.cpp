// Headers, requests and responses shared by both HTTP versions; the framing lives in the connections.
#include "base/http.h"

#include <algorithm>
#include <cctype>

namespace vasp {

// Compares byte by byte after lower-casing each byte as ASCII, so "content-length" matches
// "Content-Length". Names of different lengths fail at once. The cast to unsigned char keeps bytes
// above 0x7F from reaching tolower as negative values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// Scans in arrival order and returns the first match. A field that is present with an empty value
// also gives "", so only has() can tell the two apart.
std::string headers::get(std::string_view name) const {
  for (auto& [k, v] : items_)
    if (sameName(k, name)) return v;
  return "";
}

bool headers::has(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(), [&](auto& kv) { return sameName(kv.first, name); });
}

std::vector<std::string> headers::all(std::string_view name) const {
  std::vector<std::string> out;
  for (auto& [k, v] : items_)
    if (sameName(k, name)) out.push_back(v);
  return out;
}

// Because del runs before add, the replaced field moves to the end of the arrival order.
void headers::set(std::string_view name, std::string_view value) {
  del(name);
  add(name, value);
}

// Duplicates are kept. Repeated fields such as Set-Cookie are added this way, and all() reads them
// back in order.
void headers::add(std::string_view name, std::string_view value) { items_.emplace_back(name, value); }

void headers::del(std::string_view name) {
  std::erase_if(items_, [&](auto& kv) { return sameName(kv.first, name); });
}

// values uses std::less<>, so find takes the string_view directly without building a std::string.
std::string request::value(std::string_view name) const {
  auto it = values.find(name);
  return it == values.end() ? "" : it->second;
}

// Without an exchange the body reads as empty: the first call returns 0.
result<size_t> request::read(char* buf, size_t n) {
  if (!x) return 0;
  return x->readBody(buf, n);
}

// Reads in 16 KiB pieces until a read returns 0. The limit is checked before each append, so a
// body of exactly limit bytes is accepted. With limit 10000, a first read of 12000 bytes fails at
// once. Any read error is returned as it is.
result<std::string> request::body(size_t limit) {
  std::string out;
  char buf[16384];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) return out;
    if (out.size() + *n > limit) return fail("request body too large");
    out.append(buf, *n);
  }
}

bool request::gone() const { return x && x->gone(); }

void request::onGone(std::function<void()> f) const {
  if (x) x->onGone(std::move(f));
}

// Splits the query on '&' and each part on its first '='. For "x=1&x=2" the result is {"1", true}.
// A part without '=' counts as present with an empty value: "a&b=2" gives {"", true} for "a". A
// part whose key or value fails to unescape is skipped, so "a=%zz&a=3" gives "3".
std::pair<std::string, bool> request::queryValue(std::string_view key) const {
  std::string_view q = query;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto part = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    auto eq = part.find('=');
    std::string k, v;
    if (!unescape(part.substr(0, eq), k, true)) continue;
    if (k != key) continue;
    if (eq != std::string_view::npos && !unescape(part.substr(eq + 1), v, true)) continue;
    return {v, true};
  }
  return {"", false};
}

// Ending here is what makes a handler that wrote nothing answer 200 with an empty body. pass turns
// the unset code 0 into 200.
response::~response() { end(); }

void response::status(int code) {
  std::lock_guard g(mu_);
  // Ignored once a code is set or bytes have gone out, so only the first call counts.
  if (!sent_ && code_ == 0) code_ = code;
}

// pass hands bytes to the connection. Small writes gather in pending_ so that a short answer goes out
// as one piece with its length known; flush or a large body sends at once.
bool response::pass(std::string_view data, bool flush, bool last, bool wait) {
  if (ended_) return false;
  if (code_ == 0) code_ = 200;
  // Plain writes only append until 65536 bytes gather. Data is then cleared because it is already
  // in pending_; otherwise it would be sent twice.
  if (!flush && !last) {
    pending_.append(data);
    if (pending_.size() < 65536) return !x_->gone();
    data = {};
  }
  std::string chunk;
  // pending_ is cleared after the move because a moved-from string is left in an unspecified
  // state.
  if (!pending_.empty()) {
    chunk = std::move(pending_);
    pending_.clear();
    chunk.append(data);
    data = chunk;
  }
  bool ok = x_->send(code_, head_, data, true, last);
  sent_ = true;
  if (last) ended_ = true;
  // Only writes that may block wait for room. offer passes wait as false, and the last piece never
  // waits.
  if (ok && wait && !last) x_->waitRoom();
  return ok;
}

bool response::write(std::string_view data) {
  std::lock_guard g(mu_);
  // For HEAD, pass still runs with no bytes, so the status is fixed and the client's state is
  // still reported.
  if (headOnly) data = {};
  return pass(data, false, false);
}

bool response::writeWhole(std::string data) {
  std::lock_guard g(mu_);
  if (ended_) return false;
  // A HEAD answer keeps the framing of any other write: no body and no length.
  if (headOnly || sent_ || !pending_.empty()) return pass(headOnly ? std::string_view() : data, false, false);
  if (code_ == 0) code_ = 200;
  // A Content-Length the handler set is kept. sendShared is not the last piece, so the response
  // still ends through end() or the destructor.
  if (!head_.has("Content-Length")) head_.set("Content-Length", std::to_string(data.size()));
  bool ok = x_->sendShared(code_, head_, std::make_shared<const std::string>(std::move(data)));
  sent_ = true;
  // Like write, the handler waits while a slow client holds too much unsent.
  if (ok) x_->waitRoom();
  return ok;
}

bool response::offer(std::string_view data) {
  std::lock_guard g(mu_);
  // These checks refuse without queuing anything, so a failed offer leaves the response unchanged.
  if (ended_ || x_->gone() || !x_->room()) return false;
  if (headOnly) data = {};
  return pass(data, true, false, false);
}

bool response::offerShared(std::shared_ptr<const std::string> data) {
  std::lock_guard g(mu_);
  if (ended_ || x_->gone() || !x_->room()) return false;
  if (headOnly) return pass({}, true, false, false);
  // Queued bytes are sent first so they stay ahead of the shared bytes.
  if (!pending_.empty() && !pass({}, true, false, false)) return false;
  if (code_ == 0) code_ = 200;
  bool ok = x_->sendShared(code_, head_, std::move(data));
  sent_ = true;
  return ok;
}

bool response::flush() {
  std::lock_guard g(mu_);
  return pass({}, true, false);
}

void response::end() {
  std::lock_guard g(mu_);
  // ended_ is set inside pass with last, so later calls and the destructor send nothing more.
  if (!ended_) pass({}, true, true);
}

// The headers are set before write because they go out with the first write. status only counts if
// nothing set it earlier.
void fault(response& w, std::string_view message, int status) {
  w.head().set("Content-Type", "text/plain; charset=utf-8");
  w.head().set("X-Content-Type-Options", "nosniff");
  w.status(status);
  std::string body(message);
  body += '\n';
  w.write(body);
}

// Returns "" for any code not listed.
std::string_view statusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 416: return "Requested Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
  }
  return "";
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(std::string_view in, std::string& out, bool query) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); i++) {
    char c = in[i];
    if (c == '%') {
      // An escape needs two characters after '%'. "%4" at the end fails, and "%41" gives "A". out
      // is cleared first, so on failure it holds only the text decoded so far.
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // The high digit times 16 plus the low digit: "%2F" gives 2*16+15 = 47, which is '/'.
      out += char(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && query) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace vasp
