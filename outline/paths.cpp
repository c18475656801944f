// Node paths and the choice of reader for a file. Nothing is cached: each call reads what it is given.
#include "outline/paths.h"

#include <charconv>
#include <cstdint>

#include "base/mime.h"
#include "outline/css.h"
#include "outline/docx.h"
#include "outline/html.h"
#include "outline/json_tree.h"
#include "outline/lines.h"
#include "outline/markdown.h"
#include "outline/space.h"

namespace vasp {

namespace {

// Only A to Z are lowered; every other byte, UTF-8 included, is kept as it is.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Leading and trailing slashes go, so "/docs/a.html/" gives "docs/a.html"; slashes inside the path
// stay.
std::string_view trimSlashes(std::string_view p) {
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p;
}

// attrOf gives the value of the first attribute of that exact name, or "".
std::string_view attrOf(const docNode& n, std::string_view name) {
  for (auto& [k, v] : n.attrs)
    if (k == name) return v;
  return {};
}

// withoutLeadingBlank drops leading space, tab, CR, LF and UTF-8 byte-order marks.
std::string_view withoutLeadingBlank(std::string_view s) {
  // The loop runs until neither a blank nor a mark leads, so a mark after blanks, or several
  // marks, are all dropped.
  for (;;) {
    if (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) s.remove_prefix(1);
    else if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    else return s;
  }
}

}  // namespace

// The step is parsed as "name[index]", with the name lowered: "Div[2]" gives div and 2. It fails
// with no '[', with '[' first, with nothing after '[', or without a closing ']'. After a '-' sign,
// the number must be zero.
std::optional<parsedStep> nodeStep(std::string_view s) {
  size_t open = s.find('[');
  if (open == std::string_view::npos || open == 0 || s.size() < open + 2 || s.back() != ']') return std::nullopt;
  std::string_view num = s.substr(open + 1, s.size() - open - 2);
  bool negative = false;
  if (!num.empty() && (num[0] == '+' || num[0] == '-')) {
    negative = num[0] == '-';
    num.remove_prefix(1);
  }
  int64_t index = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), index);
  if (num.empty() || ec != std::errc() || end != num.data() + num.size() || (negative && index != 0))
    return std::nullopt;
  return parsedStep{lowerAscii(s.substr(0, open)), size_t(index)};
}

// Trailing slashes are dropped first, and only the segment after the last slash is tested. A path
// with no slash, such as "div[0]", never qualifies.
bool hasNodeStep(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash != std::string_view::npos && nodeStep(path.substr(slash + 1)).has_value();
}

// For "docs/a.html/body[0]/p[2]", isFile is tried on the whole path, then on
// "docs/a.html/body[0]", then on "docs/a.html". When the last of these holds, the steps are
// body[0] and p[2]. A whole path that is a file gives no steps.
std::optional<splitPath> splitNodePath(std::string_view path, const std::function<bool(std::string_view)>& isFile) {
  path = trimSlashes(path);
  if (path.empty()) return std::nullopt;
  // Try the whole path first, then drop one segment at a time, so the longest file prefix wins.
  for (size_t end = path.size();;) {
    if (isFile(path.substr(0, end))) {
      splitPath sp{std::string(path.substr(0, end)), {}};
      // i sits on the slash before each segment, and j on the slash that ends it.
      for (size_t i = end; i < path.size();) {
        size_t j = path.find('/', i + 1);
        if (j == std::string_view::npos) j = path.size();
        sp.steps.emplace_back(path.substr(i + 1, j - i - 1));
        i = j;
      }
      return sp;
    }
    // The search starts at end - 1, so the slash just cut at is skipped.
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos) return std::nullopt;
    end = slash;
  }
}

// Each step must index within the current kids, and the name must match the kid's name. With no
// steps, node stays null and kids is roots. The pointers are into roots.
std::optional<walked> nodeWalk(const nodeList& roots, std::span<const std::string> steps) {
  walked w{nullptr, &roots};
  for (auto& s : steps) {
    auto st = nodeStep(s);
    if (!st || st->index >= w.kids->size() || (*w.kids)[st->index].name != st->name) return std::nullopt;
    w.node = &(*w.kids)[st->index];
    w.kids = &w.node->kids;
  }
  return w;
}

// A label is chosen in this order: a key attribute, an empty label for lines, CSS text with its
// at-rule restored, an id ("div #main"), the first class word ("div .note"), then the bare name.
std::string nodeLabel(const docNode& n) {
  if (auto key = attrOf(n, "key"); !key.empty()) return std::string(key);
  if (n.name == "line") return {};
  if (isCssKind(n.name)) {
    std::string_view text = trimSpace(n.text);
    if (n.name == "property") return "@property " + std::string(text);
    if (n.name == "keyframes") return "@keyframes " + std::string(text);
    if (n.name == "counterstyle") return "@counter-style " + std::string(text);
    return std::string(text);
  }
  if (auto id = attrOf(n, "id"); !id.empty()) return n.name + " #" + std::string(id);
  size_t i = 0;
  if (auto word = nextWord(attrOf(n, "class"), i); !word.empty()) return n.name + " ." + std::string(word);
  return std::string(n.name);
}

// The text must start with '<' followed by a letter or '?', or with "<!doctype" in any case. "<!--
// x" does not qualify.
bool htmlShaped(std::string_view t) {
  if (t.size() < 2 || t[0] != '<') return false;
  char c = t[1];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '?' ||
         (t.size() >= 9 && lowerAscii(t.substr(0, 9)) == "<!doctype");
}

outlined nodeRoots(std::string_view name, std::string data) {
  outlined o;
  o.source = std::move(data);
  std::string_view src = o.source;
  // When the name has no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  std::string_view last = name.substr(name.rfind('/') + 1);
  size_t dot = last.rfind('.');
  // The extension keeps its dot and is lowered: "A.HTML" gives ".html".
  std::string ext = dot == std::string_view::npos ? "" : lowerAscii(last.substr(dot));
  o.ok = true;
  if (ext == ".md" || ext == ".markdown" || ext == ".txt") {
    o.roots = mdTree(src);
  } else if (ext == ".css") {
    o.roots = cssTree(src, 0);
  } else if (ext == ".htm" || ext == ".html" || ext == ".svg") {
    o.roots = htmlTree(src);
  } else if (ext == ".docx") {
    // A Word document's nodes point into the text its reader builds, not into the zipped bytes.
    o = docxNodes(src);
  } else if (ext == ".json") {
    o.roots = jsonTree(src);
  } else if (!sniff(src.substr(0, sniffLength)).starts_with("text/")) {
    o.ok = false;
  } else if (std::string_view t = withoutLeadingBlank(src); htmlShaped(t)) {
    o.roots = htmlTree(src);
  } else if (jsonValid(t)) {
    o.roots = jsonTree(src);
  } else if (auto lines = lineTree(src)) {
    o.roots = std::move(*lines);
  } else {
    o.roots = mdTree(src);
  }
  return o;
}

nodeTarget nodeAt(const std::function<bool(std::string_view)>& isFile,
                  const std::function<result<std::string>(std::string_view)>& read, std::string_view path) {
  nodeTarget t;
  // The cheap check on the last segment runs before any isFile call.
  if (!hasNodeStep(path)) return t;
  auto sp = splitNodePath(path, isFile);
  if (!sp || sp->steps.empty()) return t;
  t.isNodePath = true;
  t.file = std::move(sp->file);
  t.steps = std::move(sp->steps);
  auto data = read(t.file);
  // A failed read leaves isNodePath set, with no roots. So does a file no reader takes.
  if (!data) return t;
  auto o = nodeRoots(t.file, std::move(*data));
  if (o.ok) {
    t.roots = std::move(o.roots);
    t.source = std::move(o.source);
  }
  return t;
}

}  // namespace vasp
