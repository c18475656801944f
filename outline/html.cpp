// The HTML outline parser: one forward pass with a stack of open elements, so that malformed or deeply
// nested markup costs neither recursion nor a second look at the input.
#include "outline/html.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "outline/css.h"

#include "outline/utf8.h"

namespace vasp {
namespace {

// The named character references, generated from a copy of the HTML standard's list (see the file).
struct namedRef {
  std::string_view name, text;
};
constexpr namedRef namedRefs[] = {
#include "outline/entities.inc"
};
static_assert(std::size(namedRefs) == 2231 && std::ranges::is_sorted(namedRefs, {}, &namedRef::name));

constexpr size_t longestName(bool bare) {
  size_t most = 0;
  for (const auto& r : namedRefs)
    if (!bare || r.name.back() != ';') most = std::max(most, r.name.size());
  return most;
}
constexpr size_t longestRef = longestName(false);     // with its ';'
constexpr size_t longestBareRef = longestName(true);  // the old names that may stand without ';'

// Byte classes, looked up in one table since tags are read a byte at a time.
enum : uint8_t { space = 1, alnum = 2, nameChar = 4 };
constexpr std::array<uint8_t, 256> byteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c : {' ', '\t', '\n', '\f', '\r'}) t[c] = space;
  for (int c = 0; c < 256; c++)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) t[c] = alnum | nameChar;
  for (int c : {'-', '_', ':'}) t[c] = nameChar;
  return t;
}();
inline bool isSpace(char c) { return byteClass[uint8_t(c)] & space; }
inline bool isAlnum(char c) { return byteClass[uint8_t(c)] & alnum; }
inline bool isNameChar(char c) { return byteClass[uint8_t(c)] & nameChar; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Whether `raw` spells the lower-case `name` in any case.
bool sameLower(std::string_view name, std::string_view raw) {
  if (name.size() != raw.size()) return false;
  for (size_t i = 0; i < raw.size(); i++)
    if (lower(raw[i]) != name[i]) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

const namedRef* findRef(std::string_view name) {
  auto it = std::ranges::lower_bound(namedRefs, name, {}, &namedRef::name);
  return it != std::end(namedRefs) && it->name == name ? it : nullptr;
}


// What a numeric reference stands for: pages written in Windows-1252 number its 0x80-0x9F characters
// as if they were Unicode, and numbers that are no character become U+FFFD.
uint32_t numericChar(uint32_t v) {
  static constexpr uint16_t cp1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFD;
  if (v >= 0x80 && v <= 0x9F) return cp1252[v - 0x80];
  return v;
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Decodes the reference whose '&' is at s[at] onto `out` and answers the position after it, or
// answers `at` (having written nothing) when no reference starts there.
size_t charRef(std::string_view s, size_t at, bool inAttribute, std::string& out) {
  size_t n = s.size(), i = at + 1;
  if (i < n && s[i] == '#') {
    i++;
    bool hex = i < n && (s[i] == 'x' || s[i] == 'X');
    if (hex) i++;
    size_t digits = i;
    uint32_t v = 0;
    for (int d; i < n && (d = digitValue(s[i], hex)) >= 0; i++)
      v = std::min<uint32_t>(v * (hex ? 16 : 10) + d, 0x110000);  // stays out of range once there
    if (i == digits) return at;
    if (i < n && s[i] == ';') i++;
    putUtf8(out, numericChar(v));
    return i;
  }
  size_t run = i;
  while (run < n && run - i <= longestRef && isAlnum(s[run])) run++;
  if (run < n && s[run] == ';' && run + 1 - i <= longestRef) {
    if (auto* r = findRef(s.substr(i, run + 1 - i))) {
      out += r->text;
      return run + 1;
    }
  }
  // Without a ';' the longest old name that prefixes the run counts, as browsers have always read it.
  for (size_t len = std::min(run - i, longestBareRef); len > 0; len--) {
    auto* r = findRef(s.substr(i, len));
    if (!r) continue;
    size_t after = i + len;
    if (inAttribute && after < n && (isAlnum(s[after]) || s[after] == '=')) return at;
    out += r->text;
    return after;
  }
  return at;
}

// The position of the first "</name" (any case) at or after `from`, or npos.
size_t findEndTag(std::string_view s, size_t from, std::string_view name) {
  size_t n = s.size();
  while (from < n) {
    auto* p = static_cast<const char*>(std::memchr(s.data() + from, '<', n - from));
    if (!p) break;
    size_t q = p - s.data();
    if (q + 2 + name.size() <= n && s[q + 1] == '/' && sameLower(name, s.substr(q + 2, name.size())))
      return q;
    from = q + 1;
  }
  return std::string_view::npos;
}

struct nameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The stack of open elements. Each is the last child of the one below it and only the innermost gains
// children, so the pointers stay valid while the element is open. An element's text comes in pieces
// between its children; the pieces gather in a buffer kept with the stack entry (and reused by the next
// element at that depth) and become the node's text in one copy when it closes. Counts per name let an
// end tag that matches no open element be dismissed without a walk down the stack, which, repeated under
// a deep stack, would cost the square of the input's length.
class openElements {
 public:
  explicit openElements(textArena& arena) : arena_(arena) {}
  bool empty() const { return depth_ == 0; }
  const docNode& innermost() const { return *stack_[depth_ - 1].node; }
  nodeList& innermostKids() { return stack_[depth_ - 1].node->kids; }
  void addText(std::string_view piece) { stack_[depth_ - 1].text.append(piece); }
  void push(docNode& e) {
    if (depth_ == stack_.size()) stack_.emplace_back();
    stack_[depth_++].node = &e;
    auto it = count_.find(e.name.view());
    if (it == count_.end()) it = count_.emplace(std::string(e.name), 0).first;
    it->second++;
  }
  // Closes the innermost element at `end`.
  void pop(size_t end) {
    entry& top = stack_[--depth_];
    top.node->end = end;
    if (!top.text.empty()) {
      arena_.set(top.node->text, top.text);
      top.text.clear();
    }
    count_.find(top.node->name.view())->second--;
  }
  // Closes the innermost open element named `name` at `end`, and those open inside it at `innerEnd`;
  // does nothing when no such element is open.
  void close(std::string_view name, size_t end, size_t innerEnd) {
    auto it = count_.find(name);
    if (it == count_.end() || it->second == 0) return;
    while (innermost().name != name) pop(innerEnd);
    pop(end);
  }
  void closeAll(size_t end) {
    while (!empty()) pop(end);
  }

 private:
  struct entry {
    docNode* node = nullptr;
    std::string text;
  };
  textArena& arena_;
  std::vector<entry> stack_;  // entries past depth_ wait, buffers kept, for the next elements
  size_t depth_ = 0;
  std::unordered_map<std::string, size_t, nameHash, std::equal_to<>> count_;
};

// A start tag as read, before its values are decoded: views into the text, and the name lower-cased.
struct tagRead {
  std::string name;  // empty when no tag starts here
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  size_t end = 0;
  bool selfClosing = false;
};

// readTag reads the start tag whose '<' is at `at` into `tag`, whose buffers are reused.
void readTag(std::string_view s, size_t at, tagRead& tag) {
  tag.name.clear();
  tag.attrs.clear();
  tag.selfClosing = false;
  size_t n = s.size(), i = at + 1;
  tag.end = std::min(at, n);
  if (at >= n) return;
  while (i < n && isNameChar(s[i])) i++;
  if (i == at + 1) return;
  tag.name.assign(s.data() + at + 1, i - at - 1);
  for (char& c : tag.name) c = lower(c);
  for (;;) {
    while (i < n && isSpace(s[i])) i++;
    if (i >= n) {
      tag.end = n;
      return;
    }
    if (s[i] == '>') {
      tag.end = i + 1;
      return;
    }
    if (s[i] == '/') {  // anywhere between attributes, as in <br/>, <p /> and even <a / href=x>
      tag.selfClosing = true;
      i++;
      continue;
    }
    size_t nameAt = i;
    while (i < n && !isSpace(s[i]) && s[i] != '=' && s[i] != '>') i++;
    std::string_view name = s.substr(nameAt, i - nameAt), value;
    while (i < n && isSpace(s[i])) i++;
    if (i < n && s[i] == '=') {
      i++;
      while (i < n && isSpace(s[i])) i++;
      if (i < n && (s[i] == '"' || s[i] == '\'')) {
        size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) close = n;  // the value and the tag run to the end
        value = s.substr(i + 1, close - i - 1);
        i = std::min(close + 1, n);
      } else {
        size_t from = i;
        while (i < n && !isSpace(s[i]) && s[i] != '>') i++;
        value = s.substr(from, i - from);
      }
    }
    if (!name.empty()) tag.attrs.emplace_back(name, value);
  }
}

}  // namespace

bool htmlVoid(std::string_view name) {
  static constexpr std::string_view names[] = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                               "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::ranges::find(names, name) != std::end(names);
}

bool htmlRawText(std::string_view name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title";
}

bool htmlClosesImplicitly(std::string_view opening, std::string_view open) {
  auto among = [&](std::initializer_list<std::string_view> set) { return std::ranges::find(set, open) != set.end(); };
  if (opening == "p" || opening == "li") return open == opening;
  if (opening == "dt" || opening == "dd") return among({"dt", "dd"});
  if (opening == "tr") return among({"tr", "td", "th"});
  if (opening == "td" || opening == "th") return among({"td", "th"});
  if (opening == "option" || opening == "optgroup") return among({"option", "optgroup"});
  if (opening == "thead" || opening == "tbody" || opening == "tfoot")
    return among({"thead", "tbody", "tfoot", "tr", "td", "th"});
  return false;
}

std::string htmlUnescape(std::string_view s, bool inAttribute) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(from, amp - from));
    from = charRef(s, amp, inAttribute, out);
    if (from == amp) {
      out += '&';
      from = amp + 1;
    }
    amp = s.find('&', from);
  }
  out.append(s.substr(from));
  return out;
}

htmlTag htmlOpenTag(std::string_view s, size_t at) {
  tagRead read;
  readTag(s, at, read);
  htmlTag tag;
  tag.name = std::move(read.name);
  tag.end = read.end;
  tag.selfClosing = read.selfClosing;
  tag.attrs.reserve(read.attrs.size());
  for (auto [name, value] : read.attrs) tag.attrs.emplace_back(std::string(name), htmlUnescape(value, true));
  return tag;
}

nodeList htmlTree(std::string_view s) {
  nodeList roots;
  textArena arena;
  openElements open(arena);
  tagRead tag;           // the start tag being read; its buffers serve every tag
  std::string endName;   // an end tag's name, lower-cased; one buffer for all of them
  std::string decoded;   // an attribute value with its character references decoded
  size_t n = s.size(), pos = 0;
  auto addText = [&](size_t from, size_t to) {
    if (!open.empty() && to > from) open.addText(s.substr(from, to - from));
  };
  while (pos < n) {
    auto* p = static_cast<const char*>(std::memchr(s.data() + pos, '<', n - pos));
    if (!p) {
      addText(pos, n);
      break;
    }
    size_t lt = p - s.data();
    addText(pos, lt);
    if (lt + 1 >= n) break;
    char c = s[lt + 1];
    if (c == '!' || c == '?') {  // comment, doctype or processing instruction: no node, no text
      bool comment = s.substr(lt, 4) == "<!--";
      size_t close = comment ? s.find("-->", lt + 4) : s.find('>', lt + 2);
      if (close == std::string_view::npos) break;
      pos = close + (comment ? 3 : 1);
      continue;
    }
    if (c == '/') {  // an end tag closes the innermost open element of its name, or nothing
      size_t i = lt + 2;
      while (i < n && isNameChar(s[i])) i++;
      size_t gt = s.find('>', i);
      if (gt == std::string_view::npos) break;
      pos = gt + 1;
      endName.assign(s.data() + lt + 2, i - lt - 2);
      for (char& ch : endName) ch = lower(ch);
      open.close(endName, pos, lt);
      continue;
    }
    readTag(s, lt, tag);
    if (tag.name.empty()) {  // a '<' that starts no tag is text
      if (!open.empty()) open.addText("<");
      pos = lt + 1;
      continue;
    }
    while (!open.empty() && htmlClosesImplicitly(tag.name, open.innermost().name)) open.pop(lt);
    docNode& node = (open.empty() ? roots : open.innermostKids()).emplace_back();
    arena.set(node.name, tag.name);
    if (!tag.attrs.empty()) {
      arena.reserve(node.attrs, tag.attrs.size());
      for (auto [name, value] : tag.attrs) {
        if (value.find('&') != std::string_view::npos) {
          decoded = htmlUnescape(value, true);
          value = decoded;
        }
        arena.add(node.attrs, name, value);
      }
    }
    node.start = lt;
    node.end = pos = tag.end;
    if (tag.selfClosing || htmlVoid(tag.name)) continue;
    if (htmlRawText(tag.name)) {
      size_t close = findEndTag(s, tag.end, tag.name), contentEnd = n;
      node.end = n;
      if (close != std::string_view::npos) {
        contentEnd = close;
        size_t gt = s.find('>', close);
        if (gt != std::string_view::npos) node.end = gt + 1;
      }
      std::string_view content = s.substr(tag.end, contentEnd - tag.end);
      if (tag.name == "style") node.kids = cssTree(content, tag.end);
      if (node.kids.empty()) arena.set(node.text, content);
      pos = node.end;
      continue;
    }
    open.push(node);
  }
  open.closeAll(n);
  return roots;
}

pageSummary pageSays(std::string_view html) {
  pageSummary page;
  nodeList roots = htmlTree(html);
  auto attr = [](const docNode& e, std::string_view name) -> const nodeText* {
    for (const auto& [k, v] : e.attrs)
      if (sameLower(name, k)) return &v;
    return nullptr;
  };
  bool titled = false;
  std::vector<const docNode*> todo;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) todo.push_back(&*it);
  while (!todo.empty()) {
    const docNode& e = *todo.back();
    todo.pop_back();
    for (auto it = e.kids.rbegin(); it != e.kids.rend(); ++it) todo.push_back(&*it);
    if (e.name == "title" && !titled) {
      titled = true;
      page.title = trim(htmlUnescape(e.text, false));
      continue;
    }
    if (e.name != "meta") continue;
    const nodeText* key = attr(e, "property");
    if (!key || key->empty()) key = attr(e, "name");
    if (!key) continue;
    std::string k(*key);
    for (char& c : k) c = lower(c);
    if (k != "description" && !k.starts_with("og:") && !k.starts_with("twitter:")) continue;
    std::string& slot = page.meta[k];
    if (!slot.empty()) continue;
    const nodeText* content = attr(e, "content");
    slot = content ? htmlUnescape(*content, true) : std::string();
  }
  return page;
}

}  // namespace vasp
