// Paths inside git metadata.
#include "store/tree_in_git.h"

namespace vasp {

bool inGit(std::string_view path) {
  return path == ".git" || path.starts_with(".git/") || path.ends_with("/.git") ||
         path.find("/.git/") != std::string_view::npos;
}

}  // namespace vasp
