// The process's keeper links and the plain "tree" payload used until change summaries plug in.
#include "house/links.h"

#include <boost/json/array.hpp>

namespace vasp {

keeperLinks& keeperLink() {
  static auto* l = new keeperLinks;
  return *l;
}

boost::json::object treeEventOf(const std::string& root, const std::string& key,
                                const std::vector<std::string>& paths) {
  if (auto& f = keeperLink().treePayload) return f(root, key, paths);
  boost::json::array list;
  for (auto& p : paths) list.emplace_back(p);
  return {{"paths", std::move(list)}};
}

}  // namespace vasp
