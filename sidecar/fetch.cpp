// Outgoing requests through libcurl, one easy handle per request, the body handed on piece by piece.
#include "sidecar/fetch.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>

#include "base/http.h"
#include "base/transfer.h"

namespace vasp {

namespace {

// State that the two libcurl callbacks share through WRITEDATA and HEADERDATA; it lives on fetch's
// stack for the one curl_easy_perform call.
struct transfer {
  CURL* c = nullptr;
  const std::function<bool(int, std::string_view)>* piece = nullptr;
  std::string line{};  // the status line of the latest answer, redirects included
  std::string woven{};  // its Woven header
  bool stopped = false;
};

// Each body chunk goes to piece with the status known so far. Returning 0, less than size*n, makes
// libcurl abort with a write error, and stopped lets fetch report notPassedOn rather than
// unreachable.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->c, CURLINFO_RESPONSE_CODE, &status);
  if (!(*t->piece)(int(status), std::string_view(data, size * n))) {
    t->stopped = true;
    return 0;
  }
  return size * n;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  std::string_view h(data, size * n);
  // Each status line, one per redirect hop, resets line and woven, so only the final answer's
  // values remain; "HTTP/1.1 404 Not Found\r\n" gives "404 Not Found".
  if (h.starts_with("HTTP/")) {
    auto space = h.find(' ');
    t->line = space == std::string_view::npos ? "" : std::string(h.substr(space + 1));
    while (!t->line.empty() && (t->line.back() == '\r' || t->line.back() == '\n' || t->line.back() == ' '))
      t->line.pop_back();
    t->woven.clear();
  } else if (h.size() > 6 && strncasecmp(h.data(), "woven:", 6) == 0) {
    h.remove_prefix(6);
    while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
    while (!h.empty() && (h.back() == '\r' || h.back() == '\n' || h.back() == ' ')) h.remove_suffix(1);
    t->woven = h;
  }
  return size * n;
}

// Unreserved and sub-delimiter characters plus ":@/?" may stand as they are in a path and query;
// "#", "%", space, controls and non-ASCII bytes may not.
bool allowedInURL(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(char(c)) != std::string_view::npos;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

const error& unreachable() {
  static const error e("no server answered");
  return e;
}

const error& notPassedOn() {
  static const error e("the answer could not be passed on");
  return e;
}

std::string escapeTarget(std::string_view typed) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < typed.size(); i++) {
    auto c = static_cast<unsigned char>(typed[i]);
    // A "%" stays only when two hex digits follow it: "a b%2Fc%zz" becomes "a%20b%2Fc%25zz", and a
    // trailing "%2" becomes "%252".
    bool escape = c == '%' ? !(i + 2 < typed.size() && isHex(typed[i + 1]) && isHex(typed[i + 2])) : !allowedInURL(c);
    if (escape) out.append({'%', hex[c >> 4], hex[c & 15]});
    else out += char(c);
  }
  return out;
}

result<answer> fetch(const outgoing& o, const std::function<bool(int, std::string_view)>& piece) {
  transferHandle c = newTransfer();
  if (!c) return fail("no HTTP client: libcurl did not start");

  transfer t{c.get(), &piece};
  char why[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c.get(), CURLOPT_URL, o.url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, why);
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 10L);
  // The local server must be reached directly even where a proxy is set for everything else.
  curl_easy_setopt(c.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &t);

  bool typed = false;
  // curl_slist_append returns the list's new head, so add releases the old pointer to it and
  // re-wraps the result, keeping a single owner that frees the whole list.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> head(nullptr, curl_slist_free_all);
  auto add = [&](const std::string& line) { head.reset(curl_slist_append(head.release(), line.c_str())); };
  for (auto& [k, v] : o.head) {
    add(k + ": " + v);
    typed = typed || sameName(k, "Content-Type");
  }
  // Uploads go at once, with no wait for "100 Continue".
  add("Expect:");

  // HEAD must not wait for a body. Any other method, or a GET carrying a body, sends the bytes as
  // POSTFIELDS, and CUSTOMREQUEST puts the real method name on the request line.
  if (o.method == "HEAD") {
    curl_easy_setopt(c.get(), CURLOPT_NOBODY, 1L);
  } else if (o.method != "GET" || !o.body.empty()) {
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(o.body.size()));
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, o.body.data());
    curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, o.method.c_str());
    // Without this libcurl would call every body a submitted form.
    if (!typed) add("Content-Type:");
  }
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, head.get());

  CURLcode done = curl_easy_perform(c.get());
  // An abort from onBody also ends in a curl error, so stopped is checked before the result code.
  if (t.stopped) return fail(notPassedOn());
  switch (done) {
    case CURLE_OK: break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return fail("bad address \"" + o.url + "\": " + (*why ? why : curl_easy_strerror(done)));
    // Every other failure, from a refused connection to one dropped midway, becomes the single
    // unreachable error, which callers compare by identity.
    default: return fail(unreachable());
  }
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  answer a{int(status), t.line, t.woven};
  // HTTP/2 carries no reason phrase: use the standard one, as the first line of HTTP/1.1 would.
  if (a.line.empty() || a.line == std::to_string(status)) {
    a.line = std::to_string(status);
    if (auto text = statusText(int(status)); !text.empty()) a.line += " " + std::string(text);
  }
  return a;
}

}  // namespace vasp
