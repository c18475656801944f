// The CSS outline parser: one forward pass with an explicit stack of the blocks being read, so that
// nesting of any depth costs neither recursion nor a rescan of the blocks inside.
#include "outline/css.h"

#include <algorithm>

namespace vasp {
namespace {

constexpr size_t npos = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The closing '}' of every '{' in a sheet, found by one count over it. Braces inside strings and
// comments count too, as they do when a block's end is looked for. Blocks are entered in source order,
// so a cursor that only moves forward answers every question.
class braceMatch {
 public:
  explicit braceMatch(std::string_view s) {
    std::vector<size_t> open;
    const char* p = s.data();
    for (size_t i = 0, n = s.size(); i < n; i++) {
      if (p[i] == '{') {
        open.push_back(pairs_.size());
        pairs_.push_back({i, npos});
      } else if (p[i] == '}' && !open.empty()) {
        pairs_[open.back()].second = i;
        open.pop_back();
      }
    }
  }
  // The '}' that closes the '{' at `at`, or npos when the braces never balance. `at` must not go
  // backwards from one call to the next.
  size_t closeOf(size_t at) {
    while (next_ < pairs_.size() && pairs_[next_].first < at) next_++;
    return next_ < pairs_.size() && pairs_[next_].first == at ? pairs_[next_].second : npos;
  }

 private:
  std::vector<std::pair<size_t, size_t>> pairs_;  // ('{', its '}' or npos), in source order
  size_t next_ = 0;
};

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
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
  std::vector<std::pair<std::string, std::string>> decls;
  decls.reserve(std::ranges::count(body, ';') + 1);
  for (size_t from = 0; from <= body.size();) {
    size_t semi = std::min(body.find(';', from), body.size());
    std::string_view piece = body.substr(from, semi - from);
    from = semi + 1;
    size_t colon = piece.find(':');
    if (colon == npos) continue;
    std::string_view prop = trim(piece.substr(0, colon)), value = trim(piece.substr(colon + 1));
    if (!prop.empty() && !value.empty() && prop.find_first_of("{}") == npos) decls.emplace_back(prop, value);
  }
  return decls;
}

std::vector<docNode> cssTree(std::string_view s, size_t base) {
  std::vector<docNode> roots;
  braceMatch braces(s);
  // A level being read: the rest of its text is s[pos, end), and its nodes go to `out`. Only the top
  // level gains nodes, so `out` stays put while the level is on the stack.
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
    size_t d = pos;
    while (d < end && s[d] != '{' && s[d] != ';') d++;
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
    size_t close = braces.closeOf(d);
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
        node->attrs = cssDecls(body);
      } else if (low.starts_with("@property")) {
        node = &add("property", blockEnd);
        node->text = trim(prelude.substr(9));
        node->attrs = cssDecls(body);
      } else if (low.starts_with("@counter-style")) {
        node = &add("counterstyle", blockEnd);
        node->text = trim(prelude.substr(14));
        node->attrs = cssDecls(body);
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
      size_t inner = body.find('{');
      if (inner == npos) {
        node->attrs = cssDecls(body);
      } else {
        // Declarations before the first nested rule belong to this rule; the rest are its children.
        size_t semi = body.substr(0, inner).rfind(';');
        if (semi != npos) node->attrs = cssDecls(body.substr(0, semi + 1));
        kidsFrom = d + 1 + (semi == npos ? 0 : semi + 1);
      }
    }
    if (kidsFrom != npos) stack.push_back({kidsFrom, bodyEnd, &node->kids});
  }
  return roots;
}

}  // namespace vasp
