// Plugging the cloud's repositories and accounts into its request entry. (Interim: until the
// repository library is in, no account can be made and no place is found.)
#include "sidecar/cloud_links.h"

namespace vasp {

void startCloud(const std::string&, const cloudSettings&) {}

accountLinks cloudAccounts(const std::string&, const cloudSettings&) {
  accountLinks a;
  a.userByEmail = [](const std::string&) { return std::string(); };
  a.userExists = [](const std::string&) { return false; };
  a.validName = [](const std::string&) { return false; };
  a.create = [](const std::string&, const std::string&) -> result<> { return fail("no accounts yet"); };
  return a;
}

cloudDoors cloudDoorsOf(const std::string&, const cloudSettings&) {
  cloudDoors d;
  d.repo = [](const std::string&, const std::string&, const std::string&) { return nullptr; };
  d.account = [](const std::string&, const std::string&) { return nullptr; };
  d.explore = [](const std::string&) { return nullptr; };
  d.open = [](const std::string&, const std::string&, const std::string&) { return cloudDoors::opened{}; };
  return d;
}

gitLinks cloudGit(const std::string&, std::shared_ptr<signIn> signs) {
  gitLinks g;
  g.folder = [](const std::string&, const std::string&) { return std::string(); };
  g.rank = [](const std::string&, const std::string&, const std::string&) { return 0; };
  g.whose = [signs](std::string_view token) { return signs->tokens().whose(token); };
  return g;
}

}  // namespace vasp
