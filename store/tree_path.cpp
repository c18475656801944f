// Cleaning of tree paths that come from outside.
#include "store/tree_path.h"

namespace vasp {

result<std::string> cleanTreePath(std::string_view path) {
  size_t first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return fail("bad path");
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  if (path.find_first_of("\n\t") != std::string_view::npos) return fail("bad path");
  // The same test as finding "/../" in "/" + path + "/".
  if (path == ".." || path.starts_with("../") || path.ends_with("/..") || path.find("/../") != std::string_view::npos)
    return fail("bad path");
  return std::string(path);
}

}  // namespace vasp
