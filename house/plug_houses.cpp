// Plugging the houses in at start-up: the stores ask them about owners, roles and the cloud, local
// places show a house as a shelf, and a house folder's keeper adopts what is dropped into it.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "house/cloud_git.h"
#include "house/cloud_link.h"
#include "house/house.h"
#include "house/keeper.h"
#include "store/hooks.h"
#include "store/local_place.h"
#include "store/nested.h"

namespace vasp {

namespace {

std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return path;
  return real;
}

houseRef houseOfRoot(const std::string& root) {
  if (auto h = houseAt(root)) return h;
  return houseAt(resolved(root));
}

// houseKept keeps a house folder: its stamps are its direct entries, and settling adopts them.
class houseKept : public kept {
 public:
  explicit houseKept(houseRef h) : h_(std::move(h)) {}

  bool commit(const std::string&, const std::string&) override {
    adopt(h_);
    return true;
  }

  stamped stamps() override {
    stamped out;
    DIR* d = ::opendir(h_->root.c_str());
    if (!d) return out;
    while (auto* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.starts_with('.')) continue;
      struct stat st;
      if (::lstat((h_->root + "/" + name).c_str(), &st) != 0) continue;
      out.stamps[name] = {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, int64_t(st.st_size)};
    }
    ::closedir(d);
    out.ok = true;
    return out;
  }

 private:
  houseRef h_;
};

std::string ownerOf(const std::string& root) {
  if (auto h = houseOfRoot(root)) return credsOf(*h).owner;
  if (auto held = heldAs(root); held.h) return credsOf(*held.h).owner;
  return "";
}

std::optional<std::string> roleOf(const std::string& root) {
  if (auto h = houseOfRoot(root)) return role(*h, "");
  if (auto held = heldAs(root); held.h) return role(*held.h, held.name);
  return std::nullopt;
}

// mayChange: in a house, only the folders of an account the user may edit are theirs to change; the
// house's own level (its list of folders) is left to the cloud to refuse.
bool mayChange(const std::string& root, std::string_view path) {
  if (auto h = houseOfRoot(root)) {
    // The house's own level and its metadata are not inside any of its folders.
    bool inFolder = path.find('/') != std::string_view::npos && !path.starts_with('.');
    return !inFolder || mine(*h);
  }
  if (auto held = heldAs(root); held.h) return mine(*held.h);
  return true;
}

// urlHere is the URL a house row's address opens on this machine: the house itself, or a folder of
// it that is here; "" for a place that is only on the cloud.
std::string urlHere(std::string_view address, std::string_view key) {
  if (address.starts_with('@')) {
    std::string owner(address.substr(1));
    return houseOf(owner) ? "/api/users/" + owner + "/file/" + std::string(key) : "";
  }
  auto slash = address.find('/');
  if (slash == std::string_view::npos) return "";
  auto h = houseOf(std::string(address.substr(0, slash)));
  std::string name(address.substr(slash + 1));
  if (!h || name.empty() || name.starts_with('.') || name.find_first_of("/\\@") != std::string::npos) return "";
  std::string dir = h->root + "/" + name;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return "/api/repo/" + folderKey(dir) + "/file/" + std::string(key);
}

}  // namespace

void plugHouses() {
  auto& hook = hooks();
  hook.cloudDo = [](const std::string& root, std::string_view method, std::string_view path, std::string_view body,
                    const headers& head) { return cloudDo(root, method, path, body, head); };
  hook.cloudBase = [] { return cloudLink().origin ? cloudLink().origin() : std::string(); };
  hook.houseOwner = ownerOf;
  hook.houseRole = roleOf;
  hook.placeURL = urlHere;

  auto& local = localLink();
  local.houseTree = [](const std::string& root, const std::string&) -> std::shared_ptr<store> {
    auto h = houseOfRoot(root);
    if (!h) return nullptr;
    return std::make_shared<nested>(houseStore(h));
  };
  local.mayWrite = mayChange;
  local.onCloud = [](const std::string& root) { return !cloudLine(root).empty(); };

  addKind([](const std::string&, const std::string& dir) -> std::shared_ptr<kept> {
    auto h = houseOfRoot(dir);
    if (!h) return nullptr;
    return std::make_shared<houseKept>(h);
  });
}

}  // namespace vasp
