// The forgiving HTML outline parser: elements become nodes numbered the same way by every reader of a
// node path, whatever the markup's faults. Also reads a fetched page's title and summary tags.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outline/node.h"

namespace vasp {

// Elements that never open, so they have neither children nor text.
bool htmlVoid(std::string_view name);
// Elements whose content is taken verbatim up to their end tag.
bool htmlRawText(std::string_view name);
// Whether a start tag `opening` closes an innermost open element named `open`.
bool htmlClosesImplicitly(std::string_view opening, std::string_view open);

struct htmlTag {
  std::string name;                                        // lower case; empty when no tag starts here
  std::vector<std::pair<std::string, std::string>> attrs;  // names as written, values decoded
  size_t end = 0;                                          // just after the tag's '>' (or the input's end)
  bool selfClosing = false;
};

// Reads the start tag whose '<' is at `at`. This cannot fail: an empty name says no tag starts there.
htmlTag htmlOpenTag(std::string_view text, size_t at);

// The root elements of `data`, with every node's span inside it. This cannot fail; any input gives a
// tree, possibly empty.
nodeList htmlTree(std::string_view data);

// Decodes named and numeric character references the way the HTML standard does. In an attribute
// value, an old name written without its ';' stays as written when a letter, digit or '=' follows it.
std::string htmlUnescape(std::string_view text, bool inAttribute);

struct pageSummary {
  std::string title;                       // the first title element's text, decoded and trimmed
  std::map<std::string, std::string> meta; // "description", "og:…" and "twitter:…" keys to content
};

// The title and summary tags of a fetched page. This cannot fail; a page without them gives empty fields.
pageSummary pageSays(std::string_view html);

}  // namespace vasp
