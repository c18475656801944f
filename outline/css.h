// The forgiving CSS outline parser: rules, at-rule blocks, statements and comments become nodes, with
// offsets that can point into an enclosing HTML file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outline/node.h"

namespace vasp {

// The node names the CSS parser produces.
inline constexpr std::array<std::string_view, 8> cssKinds = {
    "rule", "group", "comment", "statement", "keyframes", "fontface", "property", "counterstyle"};
bool isCssKind(std::string_view name);

// The nodes of the style sheet `text`; `base` is added to every offset, so that a style element's
// content yields spans in the HTML file around it. This cannot fail; any input gives a tree.
nodeList cssTree(std::string_view text, size_t base);

// The (property, value) pairs of a declaration block's body, in source order, properties as written.
std::vector<std::pair<std::string, std::string>> cssDecls(std::string_view body);

// Whether a lower-cased at-rule prelude opens keyframes, vendor-prefixed ones included.
bool cssKeyframes(std::string_view lowerPrelude);

}  // namespace vasp
