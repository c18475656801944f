// docNode: one node of a file's outline, as every parser builds it. Offsets are bytes into the
// source text the parser was given, half-open: the node's span is source[start, end).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vasp {

struct docNode {
  std::string name;                                         // lower case kind or tag
  std::vector<std::pair<std::string, std::string>> attrs;   // in source order
  std::string text;                                         // the node's own text
  std::vector<docNode> kids;                                // in source order
  size_t start = 0, end = 0;

  docNode() = default;
  docNode(docNode&&) noexcept = default;
  docNode& operator=(docNode&&) noexcept = default;
  docNode(const docNode&) = default;
  docNode& operator=(const docNode&) = default;
  // Tearing down takes the kids apart level by level, so that a tree 100,000 levels deep does not
  // overflow the stack.
  ~docNode();
};

}  // namespace vasp
