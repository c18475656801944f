// The node record's teardown; the rest of the node model lives beside it.
#include "outline/node.h"

namespace vasp {

// Whole levels are taken out of the tree before they are freed: every node is then destroyed with no
// children left, so nothing recurses, and the nodes themselves are never moved.
docNode::~docNode() {
  if (kids.empty()) return;
  bool deeper = false;
  for (auto& k : kids) deeper |= !k.kids.empty();
  if (!deeper) return;  // the kids end here and go with the vector's own teardown
  std::vector<std::vector<docNode>> work;
  work.push_back(std::move(kids));
  while (!work.empty()) {
    std::vector<docNode> level = std::move(work.back());
    work.pop_back();
    for (auto& k : level)
      if (!k.kids.empty()) work.push_back(std::move(k.kids));
  }
}

}  // namespace vasp
