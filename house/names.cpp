// Names of folders in a house: what a name becomes on disk, the first one not yet taken, and a loose
// file made into a folder of its own.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "house/house.h"

namespace vasp {

std::string houseName(std::string_view name) {
  std::string n(name);
  for (auto& c : n)
    if (c == '/' || c == '\\' || c == '@' || c == ' ') c = '-';
  auto first = n.find_first_not_of("-.");
  if (first == std::string::npos) return "Folder";
  return n.substr(first, n.find_last_not_of("-.") - first + 1);
}

std::string freeName(const std::string& dir, std::string_view name) {
  std::string base = dir + "/" + houseName(name);
  std::string path = base;
  struct stat st;
  // lstat: a dangling link still holds its name.
  for (int n = 2; ::lstat(path.c_str(), &st) == 0; n++) path = base + "-" + std::to_string(n);
  return path;
}

std::string wrapLoose(const house& h, const std::string& file) {
  std::string path = file.starts_with('/') ? file : h.root + "/" + file;
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  // The extension starts at the last "." of the name itself, never at one in a folder above it.
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string dir = freeName(h.root, stem);
  if (::mkdir(dir.c_str(), 0755) != 0) return "";
  if (::rename(path.c_str(), (dir + "/" + name).c_str()) != 0) {
    ::rmdir(dir.c_str());
    return "";
  }
  return dir;
}

}  // namespace vasp
