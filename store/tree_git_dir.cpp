// The git folder behind a place's tree.
#include "store/tree_git_dir.h"

namespace vasp {

std::string gitDirOf(store& s) {
  auto out = s.git({"rev-parse", "--absolute-git-dir"});
  if (!out) return "";
  std::string dir = std::move(*out);
  while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r' || dir.back() == ' ')) dir.pop_back();
  // Only an absolute folder is used: git -C with anything else would run somewhere unintended.
  if (dir.empty() || dir.front() != '/' || dir.find('\n') != std::string::npos) return "";
  return dir;
}

}  // namespace vasp
