// Where everything of the cloud lies on disk.
#include "cloud/data_root.h"

#include <unistd.h>

#include <filesystem>

namespace vasp {

namespace {

std::string& rootSlot() {
  static auto* root = new std::string;
  return *root;
}

}  // namespace

// "site@dev" gives "site". With no '@', find returns npos and the whole name is kept.
repoLoc repoLoc::base() const { return {owner, name.substr(0, name.find('@'))}; }

void setDataRoot(std::string dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto canon = std::filesystem::weakly_canonical(dir, ec);
  if (!ec) dir = canon.string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  rootSlot() = std::move(dir);
}

const std::string& dataRoot() {
  auto& root = rootSlot();
  // Without a set root, the first call fixes the working directory of that moment as the root for
  // later calls.
  if (root.empty()) {
    std::error_code ec;
    root = std::filesystem::current_path(ec).string();
  }
  return root;
}

std::string ownerDir(std::string_view owner) { return dataRoot() + "/" + std::string(owner); }

std::string repoDir(const repoLoc& loc) { return ownerDir(loc.owner) + "/" + loc.name; }

// Branch folders share the base's git folder: "site@dev" gives ROOT/OWNER/site/.git.
std::string repoPath(const repoLoc& loc) { return repoDir(loc.base()) + "/.git"; }

std::string usersDir() { return dataRoot() + "/.users"; }

std::string invitesDir() { return dataRoot() + "/.invites"; }

}  // namespace vasp
