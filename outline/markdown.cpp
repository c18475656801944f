// The Markdown block reader: one forward pass over the lines, each block taking its lines as it goes.
#include "outline/markdown.h"

#include <string>

#include "outline/space.h"

namespace vasp {

namespace {

size_t leadingSpaces(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') i++;
  return i;
}

// lineEnd gives the position of the LF ending the line that starts at p, or the end of the text.
size_t lineEnd(std::string_view d, size_t p) {
  size_t q = d.find('\n', p);
  return q == std::string_view::npos ? d.size() : q;
}

// block adds a node to out, made in place.
docNode& block(nodeList& out, std::string_view name, size_t start, size_t end) {
  docNode& n = out.emplace_back();
  n.name.assign(name);
  n.start = start;
  n.end = end;
  return n;
}

std::string_view trimLineFeeds(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

// fence reads a code block whose opening line is [pos, le) and gives where reading goes on. Any later
// fence line closes it, whatever its info string; without one it runs to the end of the text.
size_t fence(std::string_view d, size_t pos, size_t le, std::string_view info, nodeList& out,
             textArena& arena) {
  const size_t n = d.size();
  const size_t content = le < n ? le + 1 : n;
  size_t close = n, end = n;
  for (size_t q = content; q < n;) {
    size_t qe = lineEnd(d, q);
    if (mdFence(d.substr(q, qe - q))) {
      close = q;
      end = qe;
      break;
    }
    q = qe + 1;
  }
  docNode& pre = block(out, "pre", pos, end);
  std::string_view code = d.substr(content, close - content);
  while (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  arena.set(pre.text, code);
  if (!info.empty()) {
    arena.reserve(pre.attrs, 1);
    arena.add(pre.attrs, "lang", info);
  }
  return end + 1;
}

// list reads a flat list starting with the bullet line at pos: every following line with a bullet of
// the same kind is another item, whatever its indentation.
size_t list(std::string_view d, size_t pos, mdBulletAt first, nodeList& out, textArena& arena) {
  const size_t n = d.size();
  docNode& l = block(out, first.kind, pos, pos);
  mdBulletAt b = first;
  size_t q = pos;
  for (;;) {
    size_t qe = lineEnd(d, q);
    arena.set(block(l.kids, "li", q, qe).text, trimSpace(d.substr(q + b.text, qe - q - b.text)));
    l.end = qe;
    q = qe + 1;
    if (q >= n) break;
    b = mdBullet(d.substr(q, lineEnd(d, q) - q));
    if (b.kind != first.kind) break;
  }
  return q;
}

// quoteText is a quoted line's text: without its leading spaces and first '>', trimmed.
std::string_view quoteText(std::string_view line) {
  line.remove_prefix(leadingSpaces(line));
  if (!line.empty() && line.front() == '>') line.remove_prefix(1);
  return trimSpace(line);
}

// paragraph reads a p or blockquote starting at [pos, le) up to the first line that starts another block
// or changes between quoted and plain. Its text is gathered in `text`, a buffer reused between calls.
size_t paragraph(std::string_view d, size_t pos, size_t le, nodeList& out, textArena& arena,
                 std::string& text) {
  const size_t n = d.size();
  std::string_view line = d.substr(pos, le - pos);
  const bool quoted = mdQuoted(line);
  docNode& p = block(out, quoted ? "blockquote" : "p", pos, le);
  text = quoted ? quoteText(line) : trimSpace(line);
  size_t q = le + 1;
  while (q < n) {
    size_t qe = lineEnd(d, q);
    std::string_view l = d.substr(q, qe - q);
    if (trimSpace(l).empty() || mdRule(l) || mdFence(l) || !mdBullet(l).kind.empty() || mdHeading(l).level ||
        mdQuoted(l) != quoted)
      break;
    text += '\n';
    text += quoted ? quoteText(l) : trimSpace(l);
    p.end = qe;
    q = qe + 1;
  }
  arena.set(p.text, text);
  return q;
}

}  // namespace

std::optional<std::string_view> mdFence(std::string_view line) {
  line.remove_prefix(leadingSpaces(line));
  if (!line.starts_with("```")) return std::nullopt;
  return trimSpace(line.substr(3));
}

mdHeadingAt mdHeading(std::string_view line) {
  size_t k = leadingSpaces(line), j = k;
  while (j < line.size() && line[j] == '#' && j - k < 7) j++;
  size_t level = j - k;
  if (level < 1 || level > 6 || j >= line.size() || line[j] != ' ') return {};
  return {int(level), j + 1};
}

bool mdRule(std::string_view line) {
  std::string_view t = trimSpace(line);
  if (t.size() < 3 || (t[0] != '-' && t[0] != '*' && t[0] != '_')) return false;
  for (char c : t)
    if (c != t[0] && c != ' ') return false;
  return true;
}

mdBulletAt mdBullet(std::string_view line) {
  size_t k = leadingSpaces(line);
  std::string_view s = line.substr(k);
  if (s.size() >= 2 && (s[0] == '-' || s[0] == '*' || s[0] == '+') && s[1] == ' ') return {"ul", k + 2};
  size_t j = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') j++;
  if (j > 0 && j + 1 < s.size() && (s[j] == '.' || s[j] == ')') && s[j + 1] == ' ') return {"ol", k + j + 2};
  return {};
}

bool mdQuoted(std::string_view line) {
  size_t k = leadingSpaces(line);
  return k < line.size() && line[k] == '>';
}

nodeList mdTree(std::string_view d) {
  nodeList out;
  textArena arena;
  std::string text;  // a paragraph's text as it is gathered
  const size_t n = d.size();
  size_t pos = 0;
  while (pos < n) {
    const size_t le = lineEnd(d, pos);
    const std::string_view line = d.substr(pos, le - pos);
    const std::string_view t = trimSpace(line);
    if (t.empty()) {
      pos = le + 1;
      continue;
    }
    // Front matter: a first line "---" closed by a later line that begins with "---".
    if (pos == 0 && t == "---") {
      size_t c = d.find("\n---", le);
      if (c != std::string_view::npos) {
        size_t ce = lineEnd(d, c + 1);
        arena.set(block(out, "head", 0, ce).text, trimLineFeeds(d.substr(le, c + 1 - le)));
        pos = ce + 1;
        continue;
      }
    }
    // A comment is skipped to the end of the line holding its "-->".
    if (line.starts_with("<!--")) {
      size_t e = d.find("-->", pos + 4);
      pos = e == std::string_view::npos ? n : lineEnd(d, e + 3) + 1;
      continue;
    }
    if (auto info = mdFence(line)) {
      pos = fence(d, pos, le, *info, out, arena);
      continue;
    }
    if (auto h = mdHeading(line); h.level) {
      arena.set(block(out, std::string_view("h1h2h3h4h5h6").substr(2 * (h.level - 1), 2), pos, le).text,
                trimSpace(line.substr(h.text)));
      pos = le + 1;
      continue;
    }
    if (mdRule(line)) {
      block(out, "hr", pos, le);
      pos = le + 1;
      continue;
    }
    if (auto b = mdBullet(line); !b.kind.empty()) {
      pos = list(d, pos, b, out, arena);
      continue;
    }
    pos = paragraph(d, pos, le, out, arena, text);
  }
  return out;
}

}  // namespace vasp
