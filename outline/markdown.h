// The block-level Markdown reader: cuts text into headings, paragraphs, quotes, flat lists, code blocks,
// rules and front matter that can be addressed as h2[3] or p[7]. It renders nothing and never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "outline/node.h"

namespace vasp {

// mdTree cuts data into its top-level blocks (list items are the only children); it takes any bytes.
nodeList mdTree(std::string_view data);

// The line tests below take one raw line, without its LF.

// mdFence gives the info string (trimmed, a view into line) when the line opens or closes a code block.
std::optional<std::string_view> mdFence(std::string_view line);

// mdHeading gives the heading level (0 when the line is no heading) and where its text starts.
struct mdHeadingAt {
  int level = 0;
  size_t text = 0;
};
mdHeadingAt mdHeading(std::string_view line);

// mdRule tells whether the line is a thematic break such as "---" or "* * *".
bool mdRule(std::string_view line);

// mdBullet gives the list kind ("ul" or "ol"; empty when the line is no list item) and where the item's
// text starts.
struct mdBulletAt {
  std::string_view kind;
  size_t text = 0;
};
mdBulletAt mdBullet(std::string_view line);

// mdQuoted tells whether the line belongs to a block quote.
bool mdQuoted(std::string_view line);

}  // namespace vasp
