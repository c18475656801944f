// The CSS outline parser: one forward pass with an explicit stack of the blocks being read, so that
// nesting of any depth costs neither recursion nor a rescan of the blocks inside.
#include "outline/css.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vasp {
namespace {

constexpr size_t npos = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The position of the first of the bytes a, b or c in p[i, n), or n. Declarations and selectors run
// for many bytes between these, so they are looked for 16 bytes at a time.
size_t firstOf(const char* p, size_t i, size_t n, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
    if (unsigned mask = _mm_movemask_epi8(hit)) return i + __builtin_ctz(mask);
  }
#endif
  for (; i < n; i++)
    if (p[i] == a || p[i] == b || p[i] == c) return i;
  return n;
}

// The closing '}' of every '{' in a sheet, found by one count over it. Braces inside strings and
// comments count too, as they do when a block's end is looked for. Blocks are entered in source order,
// so a cursor that only moves forward answers every question.
class braceMatch {
 public:
  struct block {
    size_t open, close;  // close is npos when the braces never balance
    size_t inner;        // the blocks directly inside, to size the list of children once
  };

  explicit braceMatch(std::string_view s) {
    std::vector<size_t> open;  // the blocks not closed yet, as indexes into blocks_
    auto see = [&](size_t i, char c) {
      if (c == '{') {
        (open.empty() ? top_ : blocks_[open.back()].inner)++;
        open.push_back(blocks_.size());
        blocks_.push_back({i, npos, 0});
      } else if (!open.empty()) {
        blocks_[open.back()].close = i;
        open.pop_back();
      }
    };
    const char* p = s.data();
    size_t i = 0, n = s.size();
#if defined(__SSE2__)
    // Braces are rare, so most 16-byte chunks hold none and cost one test.
    const __m128i l = _mm_set1_epi8('{'), r = _mm_set1_epi8('}');
    for (; i + 16 <= n; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      unsigned mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, l), _mm_cmpeq_epi8(v, r)));
      for (; mask; mask &= mask - 1) see(i + __builtin_ctz(mask), p[i + __builtin_ctz(mask)]);
    }
#endif
    for (; i < n; i++)
      if (p[i] == '{' || p[i] == '}') see(i, p[i]);
  }

  // The block whose '{' is at `at`. `at` must not go backwards from one call to the next.
  const block& at(size_t at) {
    while (blocks_[next_].open < at) next_++;
    return blocks_[next_];
  }
  // How many blocks are not inside another.
  size_t top() const { return top_; }

 private:
  std::vector<block> blocks_;  // in source order
  size_t next_ = 0, top_ = 0;
};

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

using attrList = std::vector<std::pair<std::string, std::string>>;
using viewList = std::vector<std::pair<std::string_view, std::string_view>>;

// Reads a block body's declarations in one scan: pieces split on ';', each split at its first ':'.
// With `toBlock`, reading stops at the first '{' (a nested rule), whose position is answered, and the
// piece before it is left to the nested rules; otherwise, or without a '{', answers npos. The pairs
// are found first (in `views`, reused between calls) so that the list is allocated once.
size_t readDecls(std::string_view body, bool toBlock, attrList& out, viewList& views) {
  views.clear();
  const char* p = body.data();
  size_t n = body.size(), from = 0, colon = npos, stop = npos;
  // Without toBlock, a second ';' stands in for the '{' that is not looked for.
  for (size_t i = firstOf(p, 0, n, ';', ':', toBlock ? '{' : ';');; i = firstOf(p, i + 1, n, ';', ':', toBlock ? '{' : ';')) {
    if (i == n || p[i] == ';') {
      if (colon != npos) {
        std::string_view prop = trim(body.substr(from, colon - from));
        std::string_view value = trim(body.substr(colon + 1, i - colon - 1));
        if (!prop.empty() && !value.empty() && prop.find('{') == npos && prop.find('}') == npos)
          views.emplace_back(prop, value);
      }
      if (i == n) break;
      from = i + 1;
      colon = npos;
    } else if (p[i] == ':') {
      if (colon == npos) colon = i;
    } else {  // the '{' of a nested rule
      stop = i;
      break;
    }
  }
  out.reserve(out.size() + views.size());
  for (auto [prop, value] : views) out.emplace_back(prop, value);
  return stop;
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
  attrList decls;
  viewList views;
  readDecls(body, false, decls, views);
  return decls;
}

std::vector<docNode> cssTree(std::string_view s, size_t base) {
  std::vector<docNode> roots;
  braceMatch braces(s);
  roots.reserve(braces.top());
  viewList views;  // reused by every block
  // A level being read: the rest of its text is s[pos, end), and its nodes go to `out`. Only the level
  // on top of the stack gains nodes, so the lists below it stay put.
  struct level {
    size_t pos, end;
    std::vector<docNode>* out;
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
    auto add = [&](const char* name, size_t to) -> docNode& {
      docNode& node = at.out->emplace_back();
      node.name = name;
      node.start = base + pos;
      node.end = base + to;
      return node;
    };
    if (text.substr(pos, 2) == "/*") {
      size_t close = text.find("*/", pos + 2);
      if (close == npos) {  // an open comment swallows the rest
        stack.pop_back();
        continue;
      }
      add("comment", close + 2).text = trim(text.substr(pos + 2, close - pos - 2));
      at.pos = close + 2;
      continue;
    }
    size_t d = firstOf(s.data(), pos, end, '{', ';', ';');
    if (d == end) {  // a trailing prelude with neither is ignored
      stack.pop_back();
      continue;
    }
    std::string_view prelude = trim(text.substr(pos, d - pos));
    if (s[d] == ';') {
      if (!prelude.empty()) add("statement", d + 1).text = prelude;
      at.pos = d + 1;
      continue;
    }
    const braceMatch::block& block = braces.at(d);
    size_t close = block.close;
    size_t bodyEnd = close < end ? close : end, blockEnd = close < end ? close + 1 : end;
    at.pos = blockEnd;
    if (prelude.empty()) continue;
    std::string_view body = text.substr(d + 1, bodyEnd - d - 1);
    size_t kidsFrom = npos;  // where the children's text starts, when the node has children
    docNode* node;
    if (prelude.front() == '@') {
      std::string low = lowered(prelude);
      if (low.starts_with("@font-face")) {
        node = &add("fontface", blockEnd);
        node->text = prelude;
        readDecls(body, false, node->attrs, views);
      } else if (low.starts_with("@property")) {
        node = &add("property", blockEnd);
        node->text = trim(prelude.substr(9));
        readDecls(body, false, node->attrs, views);
      } else if (low.starts_with("@counter-style")) {
        node = &add("counterstyle", blockEnd);
        node->text = trim(prelude.substr(14));
        readDecls(body, false, node->attrs, views);
      } else if (cssKeyframes(low)) {
        node = &add("keyframes", blockEnd);
        node->text = trim(prelude.substr(low.find("keyframes") + 9));
        kidsFrom = d + 1;
      } else {
        node = &add("group", blockEnd);
        node->text = prelude;
        kidsFrom = d + 1;
      }
    } else {
      node = &add("rule", blockEnd);
      node->text = prelude;
      // Declarations before the first nested rule belong to this rule; from the last ';' before that
      // rule on, the body holds the rule's children.
      size_t inner = readDecls(body, true, node->attrs, views);
      if (inner != npos) {
        size_t semi = body.substr(0, inner).rfind(';');
        kidsFrom = d + 1 + (semi == npos ? 0 : semi + 1);
      }
    }
    if (kidsFrom != npos) {
      node->kids.reserve(block.inner);
      stack.push_back({kidsFrom, bodyEnd, &node->kids});
    }
  }
  return roots;
}

}  // namespace vasp
