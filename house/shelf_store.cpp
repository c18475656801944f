// A house as a shelf of places: the account's repositories as the cloud lists them, merged with the
// folders of the house on disk, and the changes a page makes to them (new, renamed, deleted places).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "base/git.h"
#include "cloud/names.h"
#include "house/cloud_git.h"
#include "house/cloud_link.h"
#include "house/git_files.h"
#include "house/house.h"
#include "store/disk_store.h"
#include "store/place.h"

namespace vasp {

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// placeRow: a row of one of the account's repositories. Rows for other accounts and for the explore
// listing carry an address ("@bob", "/explore") as their name or their key.
bool placeRow(const treeEntry& r) {
  auto address = [](const std::string& s) { return s.starts_with('@') || s.starts_with('/'); };
  return !address(r.name) && !address(r.key);
}

// oneName is a name that stays one entry of the house folder: no folder separator, nothing hidden.
bool oneName(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find_first_of("/\\") == std::string_view::npos;
}

class houseStore_ : public shut {
 public:
  explicit houseStore_(houseRef h) : h_(std::move(h)) {}

  std::string at(const treeEntry&) override { return h_->root; }
  std::shared_ptr<store> home() override { return cloudStore(h_->root, credsOf(*h_).owner); }

  std::shared_ptr<store> inner(std::string_view name) override {
    if (!oneName(name)) return nullptr;
    std::string dir = h_->root + "/" + std::string(name);
    if (!isFolder(dir)) return nullptr;
    return std::make_shared<diskStore>(dir, folderKey(dir));
  }

  vasp::self self(std::string_view) override {
    auto [away, rows] = recall(*h_);
    vasp::self s;
    std::string owner = credsOf(*h_).owner;
    s.key = "@" + owner;
    s.owner = owner;
    s.account = true;
    s.disk = h_->root;
    s.role = away.role.empty() ? "view" : away.role;
    s.shared = away.shared;
    s.me = away.me;
    return s;
  }

  result<std::vector<treeEntry>> list(std::string_view path) override {
    if (!path.empty()) return fail(noSuchPath());
    return merged();
  }

  result<> plant(std::string_view name, std::string_view) override {
    if (!validRepoName(name)) return fail(noSuchPath());
    if (cloudDo(h_->root, "PUT", cloudPath(name) + "/", "", headers{}).status != 204) return fail(noSuchPath());
    return {};
  }

  result<> mkdir(std::string_view name) override {
    if (!validRepoName(name)) return fail(noSuchPath());
    std::string base(baseOf(name));
    if (base.size() != name.size()) {
      // A new branch is made on the cloud; the checkout learns of it from there.
      if (auto made = plant(name, ""); !made) return made;
      (void)gitAtEnv(h_->root + "/" + base, cloudGitFor(*h_), {"fetch", "quorbel"});
      return {};
    }
    std::string dir = h_->root + "/" + base;
    if (exists(dir) || ::mkdir(dir.c_str(), 0755) != 0) return fail(noSuchPath());
    std::thread([h = h_, dir] { birthRoot(h, dir); }).detach();
    return {};
  }

  result<> drop(std::string_view name) override {
    if (name.empty()) return close(h_);
    if (!oneName(name)) return fail(noSuchPath());
    std::string base(baseOf(name)), branch(branchOf(name));
    std::string dir = h_->root + "/" + base;
    if (addressed(base)) {
      if (cloudDo(h_->root, "DELETE", cloudPath(name), "", headers{}).status != 204) return fail(noSuchPath());
      if (!branch.empty()) {
        (void)gitAt(dir, {"branch", "-D", branch});
        (void)gitAtEnv(dir, cloudGitFor(*h_), {"fetch", "--prune", "quorbel"});
      }
    } else if (!exists(h_->root + "/" + std::string(name))) {
      return fail(noSuchPath());
    }
    std::error_code ec;
    fs::remove_all(h_->root + "/" + std::string(name), ec);
    if (ec) return fail(noSuchPath());
    return {};
  }

  result<> shift(std::string_view from, std::string_view to) override {
    if (!oneName(from) || !validRepoName(to)) return fail(noSuchPath());
    std::string src = h_->root + "/" + std::string(from), dst = h_->root + "/" + std::string(to);
    if (exists(dst)) return fail(noSuchPath());
    if (addressed(std::string(from))) {
      if (cloudDo(h_->root, "MOVE", cloudPath(from), to, headers{}).status != 204) return fail(noSuchPath());
      follow(h_);
      return {};
    }
    if (::rename(src.c_str(), dst.c_str()) != 0) return fail(noSuchPath());
    return {};
  }

 private:
  // addressed tells whether name stands for a repository on the cloud: its folder here is linked to
  // one, or, with no folder here, the cloud lists it.
  bool addressed(const std::string& name) {
    std::string dir = h_->root + "/" + name;
    if (isFolder(dir)) return !gitConf(dir, "quorbel", "id").empty();
    return holds(*h_, name);
  }

  std::vector<treeEntry> merged() {
    auto [away, cloudRows] = recall(*h_);
    std::string owner = credsOf(*h_).owner;
    std::vector<folder> local;
    for (auto& f : folders(*h_))
      if (!f.file) local.push_back(std::move(f));
    std::vector<bool> taken(local.size(), false);
    auto onDisk = [](treeEntry& row, const folder& f) {
      row.disk = f.at;
      row.link = f.link;
      row.branch = gitHead(f.link.empty() ? f.at : f.link);
    };

    std::vector<treeEntry> out;
    for (auto& r : cloudRows)
      if (!placeRow(r) && r.key.starts_with('@')) out.push_back(r);
    for (auto r : cloudRows) {
      if (!placeRow(r) || r.name.find('@') != std::string::npos) continue;
      r.key = owner + "/" + r.name;
      // The identity finds a folder whatever its name here; a folder with none is matched by name.
      size_t match = local.size();
      for (size_t i = 0; i < local.size() && match == local.size(); i++)
        if (!taken[i] && !r.id.empty() && local[i].id == r.id) match = i;
      for (size_t i = 0; i < local.size() && match == local.size(); i++)
        if (!taken[i] && local[i].id.empty() && local[i].name == r.name) match = i;
      if (match < local.size()) {
        taken[match] = true;
        onDisk(r, local[match]);
      }
      out.push_back(std::move(r));
    }
    std::vector<treeEntry> fresh;
    for (size_t i = 0; i < local.size(); i++) {
      if (taken[i]) continue;
      treeEntry r;
      r.name = local[i].name;
      r.key = owner + "/" + r.name;
      r.dir = true;
      r.id = local[i].id;
      onDisk(r, local[i]);
      fresh.push_back(std::move(r));
    }
    std::sort(fresh.begin(), fresh.end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (auto& r : fresh) out.push_back(std::move(r));
    for (auto& r : cloudRows)
      if (!placeRow(r) && !r.key.starts_with('@')) out.push_back(r);
    return out;
  }

  houseRef h_;
};

}  // namespace

std::shared_ptr<shelf> houseStore(const houseRef& h) { return std::make_shared<houseStore_>(h); }

}  // namespace vasp
