/*
 * Rewrites a place URL so the access key it carries shows only a derived form. A key shaped
 * "word.word" keeps its first part, and its second part is read as unpadded URL-safe Base64,
 * hashed with SHA-256 and written back in the same encoding after "~". shownOnly applies this to
 * the key segment of the URL's path and to the key in a "src=" query value, which it re-escapes.
 * It returns nothing when neither changed. keyStart decides which segment counts as the key.
 */
#include "store/word_links.h"

#include <openssl/sha.h>

#include "base/http.h"

namespace vasp {

namespace {

constexpr char urlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Any character outside the 64-letter alphabet refuses. Bits pile up and a byte goes out whenever
// eight are held: "QQ" is 16 then 1040 with 12 bits, which emits (1040>>4)&0xff = 65 ("A") and
// leaves 4 zero bits.
std::optional<std::string> unbase64(std::string_view s) {
  std::string out;
  unsigned bits = 0;
  int have = 0;
  for (char c : s) {
    const char* at = std::char_traits<char>::find(urlSafe, 64, c);
    if (!at) return std::nullopt;
    bits = (bits << 6) | unsigned(at - urlSafe);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out += char((bits >> have) & 0xff);
    }
  }
  // Unpadded Base64 never leaves 6 bits over, and leftover bits must be zero.
  if (have >= 6 || (bits & ((1u << have) - 1)) != 0) return std::nullopt;
  return out;
}

// This is the inverse of unbase64 and adds no padding: the last short group is filled with zero
// bits on the right. "A" (65) gives 65>>2 = 16 "Q", then (65<<4)&63 = 16 "Q", so "QQ". A 32-byte
// digest gives 43 characters.
std::string base64(std::string_view bytes) {
  std::string out;
  unsigned bits = 0;
  int have = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    have += 8;
    while (have >= 6) {
      have -= 6;
      out += urlSafe[(bits >> have) & 63];
    }
  }
  if (have > 0) out += urlSafe[(bits << (6 - have)) & 63];
  return out;
}

// These are exactly the characters of the alphabet above.
bool wordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The first dot must be neither first nor last. Any second dot fails because "." is no word
// character.
bool wordDotWord(std::string_view s) {
  auto dot = s.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == s.size()) return false;
  for (size_t i = 0; i < s.size(); i++)
    if (i != dot && !wordChar(s[i])) return false;
  return true;
}

// keyStart is where the access key of a place URL starts: after "/api/explore/", or after the "/file/"
// of "/api/repo/ID/file/" and "/api/users/NAME/file/". Only that segment is a key; the same words
// deeper in the tree path are folder names (a folder called "file" holding page.html).
size_t keyStart(std::string_view url) {
  size_t api = url.find("/api/");
  if (api == std::string_view::npos) return std::string_view::npos;
  std::string_view rest = url.substr(api + 5);
  if (rest.starts_with("explore/")) return api + 5 + 8;
  if (!rest.starts_with("repo/") && !rest.starts_with("users/")) return std::string_view::npos;
  // Tracing "/api/repo/ID/file/k.x": rest is "repo/ID/file/k.x", slash is 4, next is 7, and 13
  // past "/api/" is the "k".
  size_t slash = rest.find('/');
  size_t next = rest.find('/', slash + 1);
  if (next == std::string_view::npos || rest.substr(next, 6) != "/file/") return std::string_view::npos;
  return api + 5 + next + 6;
}

// rewrite applies readKey to the key segment of a place URL; true when it changed it.
bool rewrite(std::string& url) {
  size_t start = keyStart(url);
  if (start == std::string::npos) return false;
  // The key runs to the next "/", "?" or "#", or to the end of the string.
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string_view key(url.data() + start, end - start);
  // A segment without the word.word shape, such as a plain folder name, is left untouched.
  if (!wordDotWord(key)) return false;
  // This still fails when the part after the dot is not valid Base64.
  auto hidden = readKey(key);
  if (!hidden) return false;
  url.replace(start, end - start, *hidden);
  return true;
}

// Everything but word characters, ".", "~" and "/" becomes %XX, so ":" becomes "%3A". "~" stays,
// so a rewritten key reads as it does in a path.
std::string escapeQuery(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (wordChar(char(c)) || c == '.' || c == '~' || c == '/') out += char(c);
    else out.append({'%', hex[c >> 4], hex[c & 15]});
  }
  return out;
}

}  // namespace

// Only the first dot splits the key. The part before it is kept byte for byte.
std::optional<std::string> readKey(std::string_view key) {
  auto dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto word = unbase64(key.substr(dot + 1));
  if (!word) return std::nullopt;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(word->data()), word->size(), digest);
  return std::string(key.substr(0, dot)) + "~" +
         base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Only the text before the first "?" is treated as the path.
std::optional<std::string> shownOnly(std::string_view url) {
  auto q = url.find('?');
  std::string path(url.substr(0, q));
  bool changed = rewrite(path);
  std::string query = q == std::string_view::npos ? "" : std::string(url.substr(q + 1));
  std::string rebuilt;
  size_t from = 0;
  // Allowing from to equal the size lets a trailing "&" produce an empty last pair, so "a&" is
  // rebuilt as "a&". An empty query skips the loop.
  while (from <= query.size() && !query.empty()) {
    size_t amp = query.find('&', from);
    if (amp == std::string::npos) amp = query.size();
    std::string_view pair(query.data() + from, amp - from);
    std::string piece(pair);
    if (pair.starts_with("src=")) {
      std::string value;
      // Only a src value that unescapes and holds a key is re-escaped. Every other pair keeps its
      // original bytes.
      if (unescape(pair.substr(4), value, true) && rewrite(value)) {
        piece = "src=" + escapeQuery(value);
        changed = true;
      }
    }
    if (from > 0) rebuilt += '&';
    rebuilt += piece;
    from = amp + 1;
  }
  // Returning nothing when no change was made tells the caller the URL carries no key this code
  // rewrites.
  if (!changed) return std::nullopt;
  return q == std::string_view::npos ? path : path + "?" + rebuilt;
}

}  // namespace vasp
