/*
 * Builds a folder path under dir from a name: houseName makes the name usable as one folder name,
 * and freeName numbers it until no entry of that path exists.
 */
#include "sidecar/free_name.h"

#include <sys/stat.h>

namespace vasp {

std::string houseName(std::string_view name) {
  std::string n(name);
  for (auto& c : n)
    if (c == '/' || c == '\\' || c == '@' || c == ' ') c = '-';
  auto first = n.find_first_not_of("-.");
  if (first == std::string::npos) return "Folder";
  // "-a b." becomes "-a-b.", then loses its outer "-" and "." to give "a-b".
  return n.substr(first, n.find_last_not_of("-.") - first + 1);
}

std::string freeName(const std::string& dir, std::string_view name) {
  std::string base = dir + "/" + houseName(name);
  std::string path = base;
  struct stat st;
  for (int n = 2; ::lstat(path.c_str(), &st) == 0; n++) path = base + "-" + std::to_string(n);
  return path;
}

}  // namespace vasp
