/*
 * Fetches an outside page through libcurl, keeping at most pageLimit bytes of its body via onBody,
 * then reads it with pageSays. The name is the page's og:title, or else its title, with white
 * space collapsed. The image is og:image, resolved through curl's URL parser against the address
 * the fetch finally landed on. The link line is built first, so every failure along the way still
 * returns it.
 */
#include "sidecar/page_link.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "outline/html.h"
#include "base/transfer.h"

namespace vasp {

namespace {

// 1 MiB, the most of a page's body that is ever kept.
constexpr size_t pageLimit = 1 << 20;
const char* const browserAgent =
    "Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

struct page {
  std::string body;
  bool full = false;  // the limit was reached and the rest left unread
};

// Appends as much of the piece as still fits and keeps the transfer going only while the piece is
// strictly smaller than the room left. Otherwise it marks the page full and returns 0, which
// libcurl treats as a write error and stops. Example: with 1,048,000 bytes kept, room is 576; a
// 1000-byte piece appends 576 and stops. A piece exactly filling the room also stops.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* p = static_cast<page*>(user);
  size_t room = pageLimit - p->body.size();
  p->body.append(data, std::min(room, size * n));
  if (size * n < room) return size * n;
  p->full = true;
  return 0;  // stops the transfer: what is kept is enough
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// collapsed trims s and turns each run of white space inside it into one space.
std::string collapsed(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (!isSpace(s[i])) {
      out += s[i++];
      continue;
    }
    while (i < s.size() && isSpace(s[i])) i++;
    if (!out.empty() && i < s.size()) out += ' ';
  }
  return out;
}

// resolved is ref made absolute against base, or "" when either does not parse.
std::string resolved(const std::string& base, const std::string& ref) {
  // Resolution is done in two steps, first setting base, then setting ref on the same handle; a
  // failure at either step, or in reading the result, gives "".
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return "";
  // A URL set on a handle that holds one already is read relative to it.
  if (curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
    return "";
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return "";
  std::string abs = out;
  curl_free(out);
  return abs;
}

std::string trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && isSpace(s[a])) a++;
  while (b > a && isSpace(s[b - 1])) b--;
  return std::string(s.substr(a, b - a));
}

}  // namespace

std::string pageLink(const std::string& url) {
  std::string text = "link: " + url + "\n";
  transferHandle c = newTransfer();
  if (!c) return text;

  page p;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_USERAGENT, browserAgent);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c.get(), CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c.get(), CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &p);
  CURLcode done = curl_easy_perform(c.get());
  // A write error with the page full is the cut made on purpose by onBody, so the kept part is
  // still parsed.
  if (done != CURLE_OK && !(done == CURLE_WRITE_ERROR && p.full)) return text;

  pageSummary says = pageSays(p.body);
  auto meta = [&](const char* key) {
    auto it = says.meta.find(key);
    return it == says.meta.end() ? std::string() : it->second;
  };
  std::string name = collapsed(meta("og:title"));
  if (name.empty()) name = collapsed(says.title);
  if (!name.empty()) text += "name: " + name + "\n";

  std::string image = trimmed(meta("og:image"));
  // The effective URL is the one after redirects, so a relative og:image resolves against the page
  // actually read. The string belongs to the handle and is not freed here.
  char* landed = nullptr;
  curl_easy_getinfo(c.get(), CURLINFO_EFFECTIVE_URL, &landed);
  if (!image.empty() && landed) {
    if (auto abs = resolved(landed, image); !abs.empty()) text += "image: " + abs + "\n";
  }
  return text;
}

}  // namespace vasp
