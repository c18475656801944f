// Where a house's repositories live on the cloud and how git reaches them.
#include "house/cloud_git.h"

#include "base/ids.h"
#include "house/cloud_link.h"
#include "house/git_files.h"
#include "house/links.h"
#include "house/roots.h"

namespace vasp {

// Trailing slashes are dropped so that remoteOf can join the origin with "/" without doubling it;
// with no origin hook set the result is "".
std::string cloudOrigin() {
  auto& origin = cloudLink().origin;
  std::string o = origin ? origin() : "";
  while (!o.empty() && o.back() == '/') o.pop_back();
  return o;
}

std::string remoteOf(const std::string& owner, const std::string& name) {
  return cloudOrigin() + "/" + owner + "/" + name + ".git";
}

std::vector<std::string> cloudGitFor(const house& h) { return credsOf(h).env; }

std::string folderKey(const std::string& dir) {
  std::string key;
  if (auto& keyOf = keeperLink().keyOf) key = keyOf(dir);
  if (key.empty()) key = keyOfRoot(dir);
  // Each source is asked only when the ones before it gave nothing: the keeper's key, then the
  // root's key, then the folder's quorbel.id.
  if (key.empty()) key = gitConf(dir, "quorbel", "id");
  if (key.empty()) key = newRepoID();
  return key;
}

std::string nameOfFolder(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  auto cut = d.rfind('/');
  return cut == std::string::npos ? d : d.substr(cut + 1);
}

}  // namespace vasp
