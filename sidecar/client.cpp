// The client asset source: a folder on disk when QUORBEL_SRC names one, else the embedded copy.
#include "sidecar/client.h"

#include <cstdlib>
#include <string>

namespace vasp {

std::shared_ptr<const tree> client() {
  static const std::shared_ptr<const tree> source = [] {
    const char* dir = std::getenv("QUORBEL_SRC");
    if (dir && *dir) return diskTree(dir);
    return embeddedTree(clientFiles(), clientFilesStamp());
  }();
  return source;
}

}  // namespace vasp
