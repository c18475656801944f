// The CSS outline parser: one forward pass with an explicit stack of the blocks being read, so that
// nesting of any depth costs neither recursion nor a rescan of the blocks inside.
#include "outline/css.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vasp {
namespace {

constexpr size_t npos = std::string_view::npos;

// Space, tab, line feed, form feed and carriage return, tested with one shift.
inline bool isSpace(char c) {
  constexpr uint64_t spaces = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\f' | 1ull << '\r';
  return uint8_t(c) <= ' ' && (spaces >> uint8_t(c) & 1);
}

inline std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) b++;
  while (e > b && isSpace(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// The bytes a sheet's structure turns on, as one bit per byte for a 64-byte stretch of the text.
struct stretch {
  uint64_t stops = 0;   // '{', '}', ';' and ':'
  uint64_t braces = 0;  // '{' and '}'
};

stretch scan64(const char* p, size_t len) {
  stretch m;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i l = _mm_set1_epi8('{'), r = _mm_set1_epi8('}'), semi = _mm_set1_epi8(';'), one = _mm_set1_epi8(1);
  for (; i + 16 <= len; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, l), _mm_cmpeq_epi8(v, r));
    // ':' and ';' differ only in the lowest bit.
    __m128i s = _mm_cmpeq_epi8(_mm_or_si128(v, one), semi);
    m.braces |= uint64_t(unsigned(_mm_movemask_epi8(b))) << i;
    m.stops |= uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(b, s)))) << i;
  }
#endif
  for (; i < len; i++) {
    char c = p[i];
    uint64_t bit = uint64_t(1) << i;
    if (c == '{' || c == '}') m.braces |= bit;
    if (c == '{' || c == '}' || c == ';' || c == ':') m.stops |= bit;
  }
  return m;
}

// sheetMap is what a scan learns of a sheet: where its structural bytes are, and the closing '}' of every
// '{'. Braces inside strings and comments count too, as they do when a block's end is looked for. The
// scan keeps only as far ahead of the parser as the block being read needs, so that the parser finds the
// text still in the cache; a sheet that is one big block is scanned whole before its rules are read.
// Blocks are entered in source order, so a cursor that only moves forward finds each one.
class sheetMap {
 public:
  struct block {
    size_t open, close;  // close is npos when the braces never balance (or, during the scan, not yet)
    size_t inner;        // the blocks directly inside, to size the list of children once
  };

  explicit sheetMap(std::string_view s)
      : s_(s), words_((s.size() + 63) / 64), stops_(std::make_unique_for_overwrite<uint64_t[]>(words_)) {}

  // Scans until the stretch `word` is known (or the text ends).
  void scanTo(size_t word) {
    while (scanned_ <= word && scanned_ < words_) scanNext();
  }

  // stopsFrom walks the structural bytes in [from, end) in order: each call of next() gives the next
  // one, or end when there are no more.
  class stopsFrom {
   public:
    stopsFrom(sheetMap& map, size_t from, size_t end) : map_(map), end_(end) {
      word_ = from / 64;
      done_ = from >= end;
      bits_ = 0;
      if (!done_) {
        map_.scanTo(word_);
        bits_ = map_.stops_[word_] & (~uint64_t(0) << (from % 64));
      }
    }
    size_t next() {
      while (!bits_) {
        if (done_ || ++word_ * 64 >= end_) {
          done_ = true;
          return end_;
        }
        if (word_ >= map_.scanned_) map_.scanTo(word_);
        bits_ = map_.stops_[word_];
      }
      size_t at = word_ * 64 + std::countr_zero(bits_);
      bits_ &= bits_ - 1;
      if (at >= end_) {
        done_ = true;
        bits_ = 0;
        return end_;
      }
      return at;
    }

   private:
    sheetMap& map_;
    size_t end_, word_;
    uint64_t bits_;
    bool done_;
  };

  // The block whose '{' is at `at`, a '{' the scan has passed. `at` must not go backwards from one call
  // to the next.
  block at(size_t at) {
    while (blocks_[next_].open < at) next_++;
    while (blocks_[next_].close == npos && scanned_ < words_) scanNext();
    block b = blocks_[next_];
    // The blocks behind the cursor are done with. Every block still open at the scan's front lies
    // ahead of it (those around the parser's place were closed when it entered them), so they can go,
    // and the list stays as short as the scan's lead.
    if (next_ >= 1024 && next_ * 2 >= blocks_.size() && (open_.empty() || open_.front() >= next_)) {
      blocks_.erase(blocks_.begin(), blocks_.begin() + ptrdiff_t(next_));
      for (size_t& o : open_) o -= next_;
      next_ = 0;
    }
    return b;
  }

 private:
  void scanNext() {
    size_t at = scanned_ * 64;
    stretch m = scan64(s_.data() + at, std::min<size_t>(64, s_.size() - at));
    stops_[scanned_++] = m.stops;
    for (uint64_t b = m.braces; b; b &= b - 1) {
      unsigned k = std::countr_zero(b);
      if (s_[at + k] == '{') {
        if (!open_.empty()) blocks_[open_.back()].inner++;
        open_.push_back(blocks_.size());
        blocks_.push_back({at + k, npos, 0});
      } else if (!open_.empty()) {
        blocks_[open_.back()].close = at + k;
        open_.pop_back();
      }
    }
  }

  std::string_view s_;
  size_t words_, scanned_ = 0;
  std::unique_ptr<uint64_t[]> stops_;
  std::vector<block> blocks_;  // in source order
  std::vector<size_t> open_;   // the blocks not closed yet, as indexes into blocks_
  size_t next_ = 0;
};

using viewList = std::vector<std::pair<std::string_view, std::string_view>>;

// Reads the declarations of the block body s[from, end) in one scan into `views`: pieces split on ';',
// each split at its first ':'. With `toBlock`, reading stops at the first '{' (a nested rule), and the
// piece before it is left to the nested rules: the answer is then where that piece starts. Otherwise, or
// without a '{', the answer is npos.
size_t readDecls(std::string_view s, sheetMap& map, size_t from, size_t end, bool toBlock, viewList& views) {
  views.clear();
  size_t colon = npos, stop = npos;
  bool braced = false;  // a brace stands before the piece's first ':', so the piece names no property
  sheetMap::stopsFrom stops(map, from, end);
  for (size_t i = stops.next();; i = stops.next()) {
    char c = i < end ? s[i] : ';';
    if (c == ';') {
      if (colon != npos && !braced) {
        std::string_view prop = trim(s.substr(from, colon - from));
        std::string_view value = trim(s.substr(colon + 1, i - colon - 1));
        if (!prop.empty() && !value.empty()) views.emplace_back(prop, value);
      }
      if (i >= end) break;
      from = i + 1;
      colon = npos;
      braced = false;
    } else if (c == ':') {
      if (colon == npos) colon = i;
    } else if (c == '{' && toBlock) {  // the '{' of a nested rule
      stop = from;
      break;
    } else if (colon == npos) {  // another brace, inside the property's part of the piece
      braced = true;
    }
  }
  return stop;
}

// Gives a node the declarations read, in one list of the right size.
void putDecls(docNode& node, const viewList& views, textArena& arena) {
  arena.reserve(node.attrs, views.size());
  for (auto [prop, value] : views) arena.add(node.attrs, prop, value);
}

// A case-insensitive test that `s` starts with the lower-case `prefix`.
bool startsLower(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// cssKeyframes of the prelude in lower case, without making that copy.
bool keyframesLower(std::string_view p) {
  if (!p.starts_with('@')) return false;
  p.remove_prefix(1);
  if (p.starts_with('-')) {
    size_t dash = p.find('-', 1);
    if (dash == npos) return false;
    p.remove_prefix(dash + 1);
  }
  return startsLower(p, "keyframes");
}

}  // namespace

bool isCssKind(std::string_view name) { return std::ranges::find(cssKinds, name) != cssKinds.end(); }

bool cssKeyframes(std::string_view p) {
  // Only an at-rule: a selector such as `keyframes-list` (a custom element) is an ordinary rule.
  if (!p.starts_with('@')) return false;
  p.remove_prefix(1);
  if (p.starts_with('-')) {  // a vendor prefix, as in @-webkit-keyframes
    size_t dash = p.find('-', 1);
    if (dash == npos) return false;
    p.remove_prefix(dash + 1);
  }
  return p.starts_with("keyframes");
}

std::vector<std::pair<std::string, std::string>> cssDecls(std::string_view body) {
  viewList views;
  sheetMap map(body);
  readDecls(body, map, 0, body.size(), false, views);
  return {views.begin(), views.end()};
}

nodeList cssTree(std::string_view s, size_t base) {
  nodeList roots;
  sheetMap map(s);
  // Top-level rules, statements and comments come every hundred bytes or more in real sheets: the roots
  // are given about that many places at once (and handed back below when far fewer were needed).
  roots.reserve(s.size() / 128 + 4);
  viewList views;   // reused by every block
  std::string low;  // an at-rule's prelude in lower case, reused too
  textArena arena;
  // A level being read: the rest of its text is s[pos, end), and its nodes go to `out`. Only the level
  // on top of the stack gains nodes, so the lists below it stay put.
  struct level {
    size_t pos, end;
    nodeList* out;
  };
  std::vector<level> stack{{0, s.size(), &roots}};
  while (!stack.empty()) {
    level& at = stack.back();
    size_t pos = at.pos, end = at.end;
    std::string_view text(s.data(), end);
    while (pos < end && isSpace(s[pos])) pos++;
    if (pos >= end) {
      stack.pop_back();
      continue;
    }
    auto add = [&](std::string_view name, size_t to) -> docNode& {
      docNode& node = at.out->emplace_back();
      arena.set(node.name, name);
      node.start = base + pos;
      node.end = base + to;
      return node;
    };
    if (s[pos] == '/' && pos + 1 < end && s[pos + 1] == '*') {
      size_t close = text.find("*/", pos + 2);
      if (close == npos) {  // an open comment swallows the rest
        stack.pop_back();
        continue;
      }
      arena.set(add("comment", close + 2).text, trim(text.substr(pos + 2, close - pos - 2)));
      at.pos = close + 2;
      continue;
    }
    sheetMap::stopsFrom stops(map, pos, end);
    size_t d = stops.next();
    while (d < end && s[d] != '{' && s[d] != ';') d = stops.next();
    if (d == end) {  // a trailing prelude with neither is ignored
      stack.pop_back();
      continue;
    }
    std::string_view prelude = trim(text.substr(pos, d - pos));
    if (s[d] == ';') {
      if (!prelude.empty()) arena.set(add("statement", d + 1).text, prelude);
      at.pos = d + 1;
      continue;
    }
    const sheetMap::block block = map.at(d);
    size_t close = block.close;
    size_t bodyEnd = close < end ? close : end, blockEnd = close < end ? close + 1 : end;
    at.pos = blockEnd;
    if (prelude.empty()) continue;
    size_t kidsFrom = npos;  // where the children's text starts, when the node has children
    docNode* node;
    if (prelude.front() == '@') {
      if (startsLower(prelude, "@font-face")) {
        node = &add("fontface", blockEnd);
        arena.set(node->text, prelude);
        readDecls(s, map, d + 1, bodyEnd, false, views);
        putDecls(*node, views, arena);
      } else if (startsLower(prelude, "@property")) {
        node = &add("property", blockEnd);
        arena.set(node->text, trim(prelude.substr(9)));
        readDecls(s, map, d + 1, bodyEnd, false, views);
        putDecls(*node, views, arena);
      } else if (startsLower(prelude, "@counter-style")) {
        node = &add("counterstyle", blockEnd);
        arena.set(node->text, trim(prelude.substr(14)));
        readDecls(s, map, d + 1, bodyEnd, false, views);
        putDecls(*node, views, arena);
      } else {
        if (keyframesLower(prelude)) {
          low.assign(prelude);
          for (char& c : low)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
          node = &add("keyframes", blockEnd);
          arena.set(node->text, trim(prelude.substr(low.find("keyframes") + 9)));
        } else {
          node = &add("group", blockEnd);
          arena.set(node->text, prelude);
        }
        kidsFrom = d + 1;
      }
    } else {
      node = &add("rule", blockEnd);
      arena.set(node->text, prelude);
      // Declarations before the first nested rule belong to this rule; from the last ';' before that
      // rule on, the body holds the rule's children.
      kidsFrom = readDecls(s, map, d + 1, bodyEnd, true, views);
      putDecls(*node, views, arena);
    }
    if (kidsFrom != npos) {
      node->kids.reserve(block.inner);
      stack.push_back({kidsFrom, bodyEnd, &node->kids});
    }
  }
  if (roots.capacity() > 4 * roots.size() + 64) roots.shrink_to_fit();
  return roots;
}

}  // namespace vasp
