// Finding the shelf under a place's tree.
#include "store/tree_shelf.h"

#include "store/covers.h"

namespace vasp {

shelf* shelfUnder(store& s) {
  store* at = &s;
  // A wrapping store could in principle wrap another; the depth bound keeps a badly built chain from
  // looping.
  for (int depth = 0; depth < 8; depth++) {
    if (auto* t = dynamic_cast<shelfTree*>(at)) return &t->shelved();
    auto* w = dynamic_cast<wrapping*>(at);
    if (!w) return nullptr;
    at = &w->wrapped();
  }
  return nullptr;
}

}  // namespace vasp
