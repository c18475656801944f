// How a tree operation tells that a place's tree is a whole shelf of places seen as one tree (an
// account, the explore list, a house): the store that does so says it by being a shelfTree.
#pragma once

#include "store/store.h"

namespace vasp {

// shelfTree is implemented by a store that shows a shelf as one tree, the first path segment naming a
// child place. Folder answers of such a tree carry the card at every level, and a folder PUT of one
// segment makes or brings in a place.
class shelfTree {
 public:
  virtual ~shelfTree() = default;
  // shelved is the shelf the tree shows; it lives as long as the store.
  virtual shelf& shelved() = 0;
};

// shelfUnder is the shelf s shows, looking through the metadata store; null when s is an ordinary
// place's tree. This cannot fail.
shelf* shelfUnder(store& s);

}  // namespace vasp
