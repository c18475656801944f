// treeStamps asks git for the file list (so ignored files never count as changes) and stats each
// file; stampDiff compares two results.
#include "house/stamps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <string_view>
#include <vector>

#include "base/git.h"
#include "store/git_home.h"

namespace vasp {

namespace {

bool stampOf(const std::string& path, stamp& out) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  out.mtime = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.size = st.st_size;
  return true;
}

// stampRefs records every non-folder below dir/.git/rel under ".git/" + rel.
void stampRefs(const std::string& git, const std::string& rel, stamps& out) {
  DIR* d = ::opendir((git + "/" + rel).c_str());
  if (!d) return;
  while (auto* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string sub = rel + "/" + std::string(name);
    struct stat st;
    if (::lstat((git + "/" + sub).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      stampRefs(git, sub, out);
      continue;
    }
    stamp s;
    s.mtime = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
    out[".git/" + sub] = s;
  }
  ::closedir(d);
}

// gitBusy tells whether a git command is rewriting the folder right now: it holds the index lock
// while it checks out, merges or resets. A lock older than a minute is taken as left behind by a
// git that died, so that it cannot stop the keeper for good.
bool gitBusy(const std::string& dir) {
  struct stat st;
  if (::stat((gitDirOf(dir) + "/index.lock").c_str(), &st) != 0) return false;
  return std::time(nullptr) - st.st_mtim.tv_sec < 60;
}

}  // namespace

bool isWriteTemp(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name.starts_with(".vasp-put-");
}

// walkStamps stamps every file below dir, leaving out .git folders and write temporaries. A folder
// too large to walk every second is not ok (its changes go unreported, as before).
static stamped walkStamps(const std::string& dir) {
  constexpr size_t walkLimit = 50'000;
  stamped out;
  std::vector<std::string> todo{""};
  size_t seen = 0;
  while (!todo.empty()) {
    std::string rel = std::move(todo.back());
    todo.pop_back();
    DIR* d = ::opendir((rel.empty() ? dir : dir + "/" + rel).c_str());
    if (!d) continue;
    while (auto* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || name == ".git") continue;
      if (++seen > walkLimit) {
        ::closedir(d);
        return {};
      }
      std::string path = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
      struct stat st;
      if (::lstat((dir + "/" + path).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        todo.push_back(std::move(path));
      } else if (!isWriteTemp(path)) {
        out.stamps[path] = {int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size};
      }
    }
    ::closedir(d);
  }
  out.ok = true;
  return out;
}

stamped treeStamps(const std::string& dir) {
  // A scan in the middle of a branch switch would announce half of it; wait for the whole.
  if (gitBusy(dir)) return {};
  // A folder without git has nobody to ask for its files: they are walked instead, so changes to a
  // plain folder are reported too. (A keeper scans every second, so git is not asked in vain.)
  if (!inRepo(dir)) return walkStamps(dir);
  auto listed = gitAt(dir, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
  if (!listed) return {};
  stamped out;
  std::string_view all = *listed;
  std::string last;
  while (!all.empty()) {
    size_t end = all.find('\0');
    std::string_view name = all.substr(0, end);
    all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
    // A file with unmerged stages is listed once per stage.
    if (name.empty() || name == last || isWriteTemp(name)) continue;
    last = name;
    stamp s;
    if (stampOf(dir + "/" + last, s)) out.stamps[last] = s;
  }
  std::string git = dir + "/.git";
  for (const char* name : {"HEAD", "packed-refs"}) {
    stamp s;
    if (stampOf(git + "/" + name, s)) out.stamps[std::string(".git/") + name] = s;
  }
  stampRefs(git, "refs", out.stamps);
  out.ok = !gitBusy(dir);
  return out;
}

stampChange stampDiff(const stamps& old, const stamps& now) {
  stampChange out;
  auto note = [&](const std::string& path) {
    if (path.starts_with(".git/")) out.git = true;
    else out.paths.push_back(path);
  };
  for (auto& [path, s] : now) {
    auto it = old.find(path);
    if (it == old.end() || it->second != s) note(path);
  }
  for (auto& [path, s] : old)
    if (!now.contains(path)) note(path);
  return out;
}

}  // namespace vasp
