// The span-keeping JSON reader and a strict validity check. Both walk the bytes once with an explicit
// stack of open containers, so nesting depth costs heap, not call stack.
#include "outline/json_tree.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <iterator>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "outline/utf8.h"

namespace vasp {

namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A scalar token runs up to one of these bytes.
constexpr std::array<bool, 256> tokenStops = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view(",}] \t\n\r")) t[c] = true;
  return t;
}();

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// hex4 reads the four hex digits at s[i], or gives -1.
long hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (size_t k = i; k < i + 4; k++) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}


// utf8Length gives the length of the valid UTF-8 sequence at s[i] (a byte of 0x80 or more), or 0.
size_t utf8Length(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return k < s.size() ? (unsigned char)s[k] : 0u; };
  auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
  unsigned c = at(i), c1 = at(i + 1);
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    bool ok = c == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF) : c == 0xED ? (c1 >= 0x80 && c1 <= 0x9F) : cont(i + 1);
    return ok && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    bool ok = c == 0xF0 ? (c1 >= 0x90 && c1 <= 0xBF) : c == 0xF4 ? (c1 >= 0x80 && c1 <= 0x8F) : cont(i + 1);
    return ok && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// scanTo finds the first byte in d[i, n) that is a or b or, when `unusual` is set, a control byte or one
// of 0x80 or more; n when there is none. Strings run for many bytes between these, so they are looked for
// 16 bytes at a time.
size_t scanTo(const char* d, size_t i, size_t n, char a, char b, bool unusual) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), low = _mm_set1_epi8(0x20);
  const __m128i odd = unusual ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    // As signed bytes, both the control bytes and those of 0x80 or more compare below 0x20.
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                               _mm_and_si128(_mm_cmplt_epi8(v, low), odd));
    if (unsigned mask = _mm_movemask_epi8(hit)) return i + __builtin_ctz(mask);
  }
#endif
  for (; i < n; i++) {
    auto c = (unsigned char)d[i];
    if (c == (unsigned char)a || c == (unsigned char)b || (unusual && (c < 0x20 || c >= 0x80))) return i;
  }
  return n;
}

// tokenEnd gives the end of a string token, scanning from s[i] (inside the token, never on a backslash's
// escaped byte): just past the closing quote, or the end of the text when it is not closed. A backslash
// takes the byte after it along.
size_t tokenEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
  for (; (i = scanTo(s.data(), i, n, '"', '\\', false)) < n; i += 2)
    if (s[i] == '"') return i + 1;
  return n;
}

// readString reads the string token whose quote is at s[p] and gives the position after it. Its text is
// left in `text`: the string decoded as JSON does (escapes resolved, a lone surrogate and invalid UTF-8
// becoming U+FFFD), or the token itself, quotes included, when it is not closed or holds a raw control
// byte or a bad escape. The text is a view of the source when it has nothing to decode, else of
// `decoded`. One pass does it all: escapes are two bytes or more and never hide a quote, so where the
// decoding gives up is also where the search for the token's end can go on from.
size_t readString(std::string_view s, size_t p, std::string_view& text, std::string& decoded) {
  const char* d = s.data();
  const size_t n = s.size();
  size_t i = scanTo(d, p + 1, n, '"', '\\', true);
  if (i < n && d[i] == '"') {  // most strings hold nothing to decode, and are their own text
    text = s.substr(p + 1, i - p - 1);
    return i + 1;
  }
  decoded.assign(d + p + 1, i - p - 1);
  while (i < n) {
    auto c = (unsigned char)d[i];
    if (c == '"') {
      text = decoded;
      return i + 1;
    }
    if (c >= 0x80) {
      size_t k = utf8Length(s, i);
      if (k) decoded.append(d + i, k), i += k;
      else putUtf8(decoded, 0xFFFD), i++;
    } else if (c < 0x20 || i + 1 >= n) {
      break;
    } else {  // an escape
      char e = d[i + 1];
      if (e == 'u') {
        long r = hex4(s, i + 2);
        if (r < 0) break;
        i += 6;
        if (r >= 0xD800 && r <= 0xDBFF && i + 1 < n && d[i] == '\\' && d[i + 1] == 'u') {
          long lo = hex4(s, i + 2);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
        }
        putUtf8(decoded, r >= 0xD800 && r <= 0xDFFF ? 0xFFFD : uint32_t(r));
      } else {
        char out;
        switch (e) {
          case '"': out = '"'; break;
          case '\\': out = '\\'; break;
          case '/': out = '/'; break;
          case 'b': out = '\b'; break;
          case 'f': out = '\f'; break;
          case 'n': out = '\n'; break;
          case 'r': out = '\r'; break;
          case 't': out = '\t'; break;
          default: out = 0; break;
        }
        if (!out) break;
        decoded += out;
        i += 2;
      }
    }
    size_t j = scanTo(d, i, n, '"', '\\', true);
    decoded.append(d + i, j - i);
    i = j;
  }
  size_t end = tokenEnd(s, i);
  text = s.substr(p, end - p);
  return end;
}

// nodeStack holds nodes until they are settled into a list. It moves them bit for bit as it grows, as
// settle does: a node holds no pointer into itself, and what a node was lent must stay lent.
class nodeStack {
 public:
  nodeStack() = default;
  nodeStack(const nodeStack&) = delete;
  nodeStack& operator=(const nodeStack&) = delete;
  ~nodeStack() {
    for (size_t i = 0; i < size_; i++) data_[i].~docNode();
    ::operator delete(data_);
  }
  docNode& push() {
    if (size_ == cap_) grow();
    return *new (data_ + size_++) docNode();
  }
  docNode& operator[](size_t i) { return data_[i]; }
  docNode* at(size_t i) { return data_ + i; }
  size_t size() const { return size_; }
  // forget leaves the nodes from i on to the list they were settled into.
  void forget(size_t i) { size_ = i; }

 private:
  void grow() {
    size_t cap = cap_ ? 2 * cap_ : 64;
    auto* fresh = static_cast<docNode*>(::operator new(cap * sizeof(docNode)));
    if (size_) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data_), size_ * sizeof(docNode));
    ::operator delete(data_);
    data_ = fresh;
    cap_ = cap;
  }
  docNode* data_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

}  // namespace

nodeList jsonTree(std::string_view d) {
  // Nodes wait on one shared stack, the innermost open container's children last, and are settled into
  // their container when it closes: each list of children is then laid out once, at its final size, after
  // everything below it, so it lends its nodes their texts and lists. An open container is known by its
  // place on that stack, since the stack moves as it grows.
  struct frame {
    size_t node;      // where the container lies on the stack
    size_t kidsFrom;  // where its children start on the stack
    bool object;
  };
  const size_t n = d.size();
  nodeList out;
  nodeStack waiting;
  std::vector<frame> open;
  textArena arena;
  auto finish = [&] {
    arena.settle(out, waiting.at(0), waiting.size());
    waiting.forget(0);
    arena.keep(out);
    return std::move(out);
  };
  // A byte-order mark before the value is skipped: the value is what the file holds, and the mark
  // would otherwise be read as the start of one long scalar.
  size_t p = d.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  auto skipSpace = [&] {
    while (p < n && jsonSpace(d[p])) p++;
  };
  // The value about to be read is an object member when member is set: its node then starts at the
  // member name's quote and carries the decoded name.
  bool member = false;
  size_t memberStart = 0;
  std::string_view key, str;   // the member name and a string value, as read
  std::string keyBuf, strBuf;  // what they were decoded into, when they needed decoding
  enum { value, item, after, close } state = value;
  for (;;) {
    switch (state) {
      case value: {
        skipSpace();
        if (p >= n) {
          if (open.empty()) return finish();
          state = close;
          break;
        }
        docNode& v = waiting.push();
        v.start = member ? memberStart : p;
        if (member) {
          arena.lend(v.attrs, 1);
          arena.add(v.attrs, "key", key);
        }
        member = false;
        char c = d[p];
        if (c == '[' || c == '{') {
          arena.lend(v.name, c == '[' ? "array" : "object");
          p++;
          open.push_back({waiting.size() - 1, waiting.size(), c == '{'});
          state = item;
          break;
        }
        if (c == '"') {
          arena.lend(v.name, "string");
          p = readString(d, p, str, strBuf);
          arena.lend(v.text, str);
        } else {
          size_t t = p;
          while (p < n && !tokenStops[(unsigned char)d[p]]) p++;
          std::string_view token = d.substr(t, p - t);
          arena.lend(v.name, token == "null" ? "null" : token == "true" || token == "false" ? "bool" : "number");
          arena.lend(v.text, token);
        }
        v.end = p;
        if (open.empty()) return finish();
        state = after;
        break;
      }
      case item: {
        skipSpace();
        if (!open.back().object) {
          state = p >= n || d[p] == ']' ? close : value;
          break;
        }
        if (p >= n || d[p] != '"') {
          state = close;
          break;
        }
        memberStart = p;
        p = readString(d, p, key, keyBuf);
        skipSpace();
        if (p < n && d[p] == ':') p++;
        member = true;
        state = value;
        break;
      }
      case after:
        skipSpace();
        if (p < n && d[p] == ',') {
          p++;
          state = item;
        } else {
          state = close;
        }
        break;
      case close: {
        frame f = open.back();
        open.pop_back();
        if (p < n && d[p] == (f.object ? '}' : ']')) p++;
        docNode& c = waiting[f.node];
        c.end = p;
        arena.settle(c.kids, waiting.at(f.kidsFrom), waiting.size() - f.kidsFrom);
        waiting.forget(f.kidsFrom);
        if (open.empty()) return finish();
        state = after;
        break;
      }
    }
  }
}

namespace {

// validator holds the position of the strict check; each method reads one token and says if it is well
// formed.
struct validator {
  std::string_view d;
  size_t p = 0;

  bool atEnd() const { return p >= d.size(); }
  void space() {
    while (p < d.size() && (d[p] == ' ' || d[p] == '\t' || d[p] == '\n' || d[p] == '\r')) p++;
  }
  bool take(char c) {
    if (atEnd() || d[p] != c) return false;
    p++;
    return true;
  }
  bool digits() {
    size_t s = p;
    while (p < d.size() && d[p] >= '0' && d[p] <= '9') p++;
    return p > s;
  }
  bool string() {
    if (!take('"')) return false;
    while (!atEnd()) {
      auto c = (unsigned char)d[p++];
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (atEnd()) return false;
      char e = d[p++];
      if (e == 'u') {
        if (hex4(d, p) < 0) return false;
        p += 4;
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }
  bool number() {
    take('-');
    if (take('0')) {
    } else if (atEnd() || d[p] < '1' || d[p] > '9' || !digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (!atEnd() && (d[p] == 'e' || d[p] == 'E')) {
      p++;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool word(std::string_view w) {
    if (d.substr(p, w.size()) != w) return false;
    p += w.size();
    return true;
  }
  bool scalar() {
    switch (d[p]) {
      case '"': return string();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }
  // memberName reads `"name" :` before a member's value.
  bool memberName() {
    space();
    if (!string()) return false;
    space();
    return take(':');
  }
};

}  // namespace

bool jsonValid(std::string_view d) {
  validator v{d};
  std::string open;  // '[' or '{' for each open container, innermost last
  for (;;) {
    v.space();
    if (v.atEnd()) return false;
    char c = d[v.p];
    if (c == '[' || c == '{') {
      v.p++;
      v.space();
      if (!v.take(c == '[' ? ']' : '}')) {
        open += c;
        if (c == '{' && !v.memberName()) return false;
        continue;
      }
    } else if (!v.scalar()) {
      return false;
    }
    // A value is complete: close what it completes, then go on to the next element or member.
    for (;;) {
      v.space();
      if (open.empty()) return v.atEnd();
      if (v.atEnd()) return false;
      char k = d[v.p++];
      if (k == ',') {
        if (open.back() == '{' && !v.memberName()) return false;
        break;
      }
      if (k != (open.back() == '[' ? ']' : '}')) return false;
      open.pop_back();
    }
  }
}

}  // namespace vasp
