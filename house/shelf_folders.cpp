// The folders of a house: what it holds, taking new folders and loose files in, and closing the
// account while keeping every folder on disk.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <thread>

#include "base/git.h"
#include "house/cloud_link.h"
#include "house/git_files.h"
#include "house/house.h"
#include "house/roots.h"

namespace vasp {

namespace {

std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return "";
  return real;
}

void linkOf(folder& f, const std::string& dir) {
  f.id = gitConf(dir, "quorbel", "id");
  f.remote = gitConf(dir, "remote \"quorbel\"", "url");
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::vector<folder> folders(const house& h) {
  std::vector<folder> out;
  DIR* d = ::opendir(h.root.c_str());
  if (!d) return out;
  while (auto* e = ::readdir(d)) {
    folder f;
    f.name = e->d_name;
    if (f.name.starts_with('.')) continue;
    f.at = h.root + "/" + f.name;
    struct stat st;
    if (::lstat(f.at.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link counts only when it leads to a folder; one to a file, or to nothing, is passed over.
      if (::stat(f.at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      f.link = resolved(f.at);
      if (f.link.empty()) continue;
      linkOf(f, f.link);
    } else if (S_ISREG(st.st_mode)) {
      f.file = true;
    } else if (S_ISDIR(st.st_mode)) {
      linkOf(f, f.at);
    } else {
      continue;
    }
    out.push_back(std::move(f));
  }
  ::closedir(d);
  return out;
}

void adopt(const houseRef& h) {
  if (!h || !mine(*h)) return;
  for (auto& f : folders(*h)) {
    // A folder whose name could not be a repository's takes the nearest free name that could. A link
    // stays as its owner made it.
    if (!f.file && f.link.empty() && f.name != houseName(f.name) && !birthingAt(f.at)) {
      std::string to = freeName(h->root, f.name);
      if (::rename(f.at.c_str(), to.c_str()) != 0) continue;
      f.at = to;
      f.name = nameOf(to);
    }
    if (!f.link.empty() || birthingAt(f.at)) continue;
    if (!f.file) {
      if (f.id.empty() || f.remote.empty()) std::thread([h, at = f.at] { birthRoot(h, at); }).detach();
      continue;
    }
    std::string dir = wrapLoose(*h, f.at);
    if (!dir.empty()) std::thread([h, dir] { birthRoot(h, dir); }).detach();
  }
}

result<> close(const houseRef& h) {
  if (!h) return fail(noSuchPath());
  auto gone = cloudDo(h->root, "DELETE", "", "", headers{});
  if (gone.status != 204) return fail(noSuchPath());
  forgetHouse(*h);
  dropRoot(h->key);
  // Only links to this account's repositories went with it; a folder linked to another account's
  // repository keeps its link, since that repository is still there.
  std::string origin = cloudLink().origin ? cloudLink().origin() : "";
  std::string prefix = origin + "/" + credsOf(*h).owner + "/";
  for (auto& f : folders(*h)) {
    if (f.file) continue;
    std::string dir = f.link.empty() ? f.at : f.link;
    if (!f.remote.empty() && !f.remote.starts_with(prefix)) continue;
    (void)gitAt(dir, {"remote", "remove", "quorbel"});
    (void)gitAt(dir, {"config", "--unset", "quorbel.id"});
  }
  ::remove((h->root + "/.vasp/house.json").c_str());
  return {};
}

}  // namespace vasp
