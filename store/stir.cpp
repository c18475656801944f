// Tree event payloads. The rows are turned into Boost.JSON values through their own JSON form, so an
// event carries exactly the members a listing would.
#include "store/stir.h"

#include <set>

#include <boost/json/array.hpp>

#include "base/json.h"
#include "store/disk_store.h"
#include "store/summary.h"

namespace vasp {

std::vector<std::string> dirsOf(const std::vector<std::string>& paths) {
  std::set<std::string> dirs;
  for (auto& p : paths) {
    dirs.insert("");
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
      dirs.insert(p.substr(0, slash));
  }
  return {dirs.begin(), dirs.end()};
}

boost::json::object stirPayload(store& s, const std::vector<std::string>& paths) {
  boost::json::array changed;
  for (auto& p : paths) changed.emplace_back(p);
  boost::json::object dirs;
  auto diff = diffOf(s);
  for (auto& dir : dirsOf(paths)) {
    auto rows = s.list(dir);
    if (!rows) continue;
    enrichWith(diff ? &*diff : nullptr, s, dir, *rows);
    auto text = toJSON(*rows);
    if (auto value = parseJSON(text)) dirs[dir] = std::move(*value);
  }
  return {{"paths", std::move(changed)}, {"dirs", std::move(dirs)}};
}

boost::json::object stirPayload(const std::string& root, const std::string& key, const std::vector<std::string>& paths) {
  diskStore s(root, key);
  return stirPayload(s, paths);
}

}  // namespace vasp
