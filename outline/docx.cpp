// Paragraph outline of a Word document, read from the tokens of word/document.xml in one pass.
#include "outline/docx.h"

#include <string>

#include "base/xml_tokens.h"
#include "outline/space.h"

namespace vasp {

namespace {

// styleKind gives the node kind a paragraph style names, or "" for a style that is no heading. The value
// is the style's id ("Heading2"), compared without spaces and case.
std::string_view styleKind(std::string_view val) {
  static constexpr std::string_view heads[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
  std::string s;
  for (char c : val)
    if (c != ' ') s += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  if (s == "title") return heads[0];
  if (s == "subtitle") return heads[1];
  if (s.starts_with("heading") && s.size() >= 8 && s[7] >= '1' && s[7] <= '6') return heads[s[7] - '1'];
  return {};
}

// paragraphs gathers each paragraph's text from its text runs, with breaks and tabs, and its kind from
// the last numbering or heading style seen in it.
struct paragraphs : xmlSink {
  outlined& out;
  std::string buf;
  std::string_view kind = "p";  // one of the kinds' names, which live as long as the program
  int runs = 0;  // open <t> elements: only their character data is text (not field codes, say)

  explicit paragraphs(outlined& o) : out(o) {}

  void start(std::string_view name, std::span<const xmlAttr> attrs) override {
    if (name == "p") {
      buf.clear();
      kind = "p";
    } else if (name == "t") {
      runs++;
    } else if (name == "br") {
      buf += '\n';
    } else if (name == "tab") {
      buf += '\t';
    } else if (name == "numPr") {
      kind = "li";
    } else if (name == "pStyle") {
      for (auto& a : attrs)
        if (a.name == "val") {
          if (auto k = styleKind(a.value); !k.empty()) kind = k;
          break;
        }
    }
  }

  void text(std::string_view data) override {
    if (runs > 0) buf += data;
  }

  void end(std::string_view name) override {
    if (name == "t") {
      if (runs > 0) runs--;
    } else if (name == "p") {
      std::string_view t = trimSpace(buf);
      if (t.empty()) return;
      docNode n;
      n.name = std::string(kind);
      n.text = std::string(t);
      n.start = out.source.size();
      n.end = n.start + t.size();
      out.source += t;
      out.source += '\n';
      out.roots.push_back(std::move(n));
    }
  }
};

}  // namespace

outlined docxNodes(std::string_view data) {
  outlined o;
  auto part = zipPart(data, "word/document.xml");
  if (!part) return o;
  o.ok = true;
  paragraphs p(o);
  xmlTokens(*part, p);
  return o;
}

}  // namespace vasp
