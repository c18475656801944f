// The process's store hooks.
#include "store/hooks.h"

namespace vasp {

storeHooks& hooks() {
  static storeHooks h;
  return h;
}

}  // namespace vasp
