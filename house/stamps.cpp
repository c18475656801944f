// treeStamps asks git for the file list (so ignored files never count as changes) and stats each
// file; stampDiff compares two results.
#include "house/stamps.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <ctime>
#include <set>
#include <string_view>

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

// Without git a folder has no list of what counts, so every file below it counts; a tree this large
// is not stamped at all rather than read whole every second.
constexpr size_t folderLimit = 100'000;

// stampBelow records every file below dir/rel (links as themselves, never followed, and no git
// folder); false once more than folderLimit entries were seen.
bool stampBelow(const std::string& dir, const std::string& rel, stamps& out, size_t& seen) {
  DIR* d = ::opendir(rel.empty() ? dir.c_str() : (dir + "/" + rel).c_str());
  if (!d) return true;
  bool ok = true;
  while (auto* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || name == ".git" || isWriteTemp(name)) continue;
    if (++seen > folderLimit) {
      ok = false;
      break;
    }
    std::string sub = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!stampBelow(dir, sub, out, seen)) {
        ok = false;
        break;
      }
      continue;
    }
    out[sub] = {int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size};
  }
  ::closedir(d);
  return ok;
}

// folderStamps stamps a folder git knows nothing of from the folder itself.
stamped folderStamps(const std::string& dir) {
  stamped out;
  size_t seen = 0;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  out.ok = stampBelow(dir, "", out.stamps, seen);
  if (!out.ok) out.stamps.clear();
  return out;
}

}  // namespace

stamped treeStamps(const std::string& dir) {
  // A scan in the middle of a branch switch would announce half of it; wait for the whole.
  if (gitBusy(dir)) return {};
  // git would only say it has no repository here; a keeper scans every second, so it is not asked,
  // and the folder is stamped from its own entries instead.
  if (!inRepo(dir)) return folderStamps(dir);
  auto listed = gitAt(dir, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
  if (!listed) return {};
  stamped out;
  std::set<std::string> tempFolders;
  std::string_view all = *listed;
  std::string last;
  while (!all.empty()) {
    size_t end = all.find('\0');
    std::string_view name = all.substr(0, end);
    all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
    // A file with unmerged stages is listed once per stage.
    if (name.empty() || name == last) continue;
    if (isWriteTemp(name)) {
      // Leftovers of cut writes go in the scans after a start too, not only when a folder is written.
      size_t slash = name.rfind('/');
      tempFolders.insert(dir + (slash == std::string_view::npos ? "" : "/" + std::string(name.substr(0, slash))));
      continue;
    }
    last = name;
    stamp s;
    if (stampOf(dir + "/" + last, s)) out.stamps[last] = s;
  }
  for (auto& folder : tempFolders) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    sweepTemps(fd);
    ::close(fd);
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
