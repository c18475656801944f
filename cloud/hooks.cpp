// The process's one set of cloud hooks.
#include "cloud/hooks.h"

namespace vasp {

cloudHooks& cloudHook() {
  static auto* h = new cloudHooks;
  return *h;
}

}  // namespace vasp
