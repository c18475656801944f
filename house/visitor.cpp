// The visitor kind, and the test that tells a kept folder from a person's own.
#include <sstream>

#include "base/git.h"
#include "house/kept.h"
#include "house/roots.h"
#include "store/hooks.h"

namespace vasp {

stamped visitor::stamps() {
  std::string dir = rootOf(key_);
  if (dir.empty()) return {};
  return treeStamps(dir);
}

bool vasps(const std::string& dir) {
  if (auto& owner = hooks().houseOwner; owner && !owner(dir).empty()) return true;
  auto remotes = gitAt(dir, {"remote"});
  if (!remotes) return false;
  std::istringstream lines(*remotes);
  std::string line;
  while (std::getline(lines, line))
    if (line == "quorbel") return true;
  return false;
}

}  // namespace vasp
