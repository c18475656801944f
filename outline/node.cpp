// The node record's teardown; the rest of the node model lives beside it.
#include "outline/node.h"

namespace vasp {

docNode::~docNode() {
  if (kids.empty()) return;
  std::vector<docNode> work = std::move(kids);
  while (!work.empty()) {
    docNode n = std::move(work.back());
    work.pop_back();
    for (auto& k : n.kids) work.push_back(std::move(k));
    n.kids.clear();
  }
}

}  // namespace vasp
