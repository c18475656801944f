#include "sidecar/link_into.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "house/house.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

// lastElement is the last element of a path, trailing separators ignored ("/" for the root itself).
std::string lastElement(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto slash = path.find_last_of('/');
  return slash == std::string::npos || path == "/" ? path : path.substr(slash + 1);
}

}  // namespace

result<std::string> linkInto(const std::string& folder, const std::string& target) {
  std::error_code ec;
  fs::path real = fs::canonical(target, ec);
  if (ec) return fail("resolve " + target + ": " + ec.message());

  std::vector<fs::path> links;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_symlink(ec)) links.push_back(it->path());
  if (ec) return fail("list " + folder + ": " + ec.message());
  std::sort(links.begin(), links.end());
  for (auto& l : links) {
    std::error_code bad;
    if (fs::canonical(l, bad) == real && !bad) return l.string();
  }

  // Another request may take the same name between the look and the link: then the next one is tried.
  for (;;) {
    std::string at = freeName(folder, lastElement(target));
    fs::create_directory_symlink(real, at, ec);
    if (!ec) return at;
    if (ec != std::errc::file_exists) return fail("link " + at + ": " + ec.message());
  }
}

result<std::string> linkIntoHouse(const std::string& owner, const std::string& target) {
  auto house = houseDir(owner);
  if (!house) return fail(house.error());
  return linkInto(*house, target);
}

}  // namespace vasp
