// The `name value` lines reader: one pass over the lines, giving up as soon as a line shows that the
// file is prose rather than settings.
#include "outline/lines.h"

#include "outline/space.h"

namespace vasp {

namespace {

bool nameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':';
}

bool fewWords(std::string_view s) {
  size_t i = 0, words = 0;
  while (!nextWord(s, i).empty())
    if (++words > 3) return false;
  return true;
}

}  // namespace

setting settingOf(std::string_view t) {
  if (t.empty() || !nameByte(t[0])) return {};
  size_t sep = t.find(": "), len = 2;
  if (sep == std::string_view::npos) sep = t.find(" = "), len = 3;
  if (sep == std::string_view::npos) sep = t.rfind(' '), len = 1;
  if (sep == std::string_view::npos || sep == 0) return {};
  setting s{trimSpace(t.substr(0, sep)), trimSpace(t.substr(sep + len)), false};
  s.ok = fewWords(s.name);
  return s;
}

std::optional<nodeList> lineTree(std::string_view d) {
  nodeList out;
  textArena arena;
  std::string_view topLine;        // the most recent top-level line, trimmed
  bool topSetting = false, topKids = false;
  const size_t n = d.size();
  for (size_t ls = 0; ls <= n;) {
    size_t le = d.find('\n', ls);
    if (le == std::string_view::npos) le = n;
    size_t next = le + 1;
    size_t e = le;
    while (e > ls && (d[e - 1] == ' ' || d[e - 1] == '\t' || d[e - 1] == '\r')) e--;
    size_t b = ls;
    while (b < e && (d[b] == ' ' || d[b] == '\t')) b++;
    std::string_view t = d.substr(b, e - b);
    if (t.empty() || t[0] == '!') {  // blank lines and "!" notes make no node
      ls = next;
      continue;
    }
    setting s = settingOf(t);
    nodeList* level = &out;
    if (b > ls && !out.empty()) {
      // One level only: any indented line belongs to the last top-level line, and must be a setting.
      if (!s.ok) return std::nullopt;
      docNode& top = out.back();
      if (!topKids) {
        arena.set(top.attrs[0].second, trimSpace(topLine));
        top.text.clear();
        topKids = true;
      }
      top.end = e;
      level = &top.kids;
    } else {
      if (!out.empty() && !topSetting && !topKids) return std::nullopt;
      topLine = t;
      topSetting = s.ok;
      topKids = false;
    }
    docNode& line = level->emplace_back();
    line.name = "line";
    arena.reserve(line.attrs, 1);
    arena.add(line.attrs, "key", s.name);
    arena.set(line.text, s.value);
    line.start = ls;
    line.end = e;
    ls = next;
  }
  if (out.empty() || (!topSetting && !topKids)) return std::nullopt;
  return out;
}

}  // namespace vasp
