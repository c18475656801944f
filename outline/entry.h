// Node entries: how a file's outline is listed, one row per node with its step name, size, identity,
// position, text and label, and the rows of its children inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "outline/node.h"

namespace vasp {

// nodeRow is one node as a listing row. Its JSON members come in this order, and every member after
// size is left out when empty. Rows own their children; a row tree is built, written and torn down
// without recursion, so any depth is fine. Rows move but do not copy.
struct nodeRow {
  std::string name;   // the step: kind "[" index "]", the index counted among all siblings
  bool dir = false;   // the node has children
  uint64_t size = 0;  // the span's length in bytes
  std::string id;     // the first 16 hex digits of the span's SHA-256
  uint64_t at = 0;    // where the span starts
  std::string text;   // the node's text, trimmed
  std::string label;
  bool rule = false;  // a CSS node
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<nodeRow> kids;

  nodeRow() = default;
  nodeRow(nodeRow&&) noexcept = default;
  nodeRow& operator=(nodeRow&&) noexcept = default;
  nodeRow(const nodeRow&) = delete;
  nodeRow& operator=(const nodeRow&) = delete;
  ~nodeRow();

  void writeJSON(jsonWriter& w) const;
};

// nodeEntry makes the row of node, the index-th of its siblings, with its whole subtree; source is the
// text the node's offsets refer to. A span reaching outside source is cut to fit. This cannot fail.
nodeRow nodeEntry(std::string_view source, const docNode& node, size_t index);

// nodeEntries walks the steps from the roots and gives the rows of the level below the node reached (the
// roots themselves when there are no steps); nothing when the steps do not resolve.
std::optional<std::vector<nodeRow>> nodeEntries(std::string_view source, const nodeList& roots,
                                                std::span<const std::string> steps);

// writeNodeRows writes rows as one JSON array.
void writeNodeRows(jsonWriter& w, const std::vector<nodeRow>& rows);

// nodeListing is the answer to an outline listing: {"rows":[...]} and a line feed.
std::string nodeListing(const std::vector<nodeRow>& rows);

}  // namespace vasp
