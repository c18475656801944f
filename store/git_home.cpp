// Reading ".git" files and "commondir" to find a folder's git data.
#include "store/git_home.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/rooted.h"

namespace vasp {

namespace {

// fileText reads a small regular file; a folder or anything unreadable is none.
std::optional<std::string> fileText(const std::string& path) {
  // O_NONBLOCK keeps a named pipe in place of ".git" from stalling the open. Opening a folder
  // succeeds, so the S_ISREG check is what turns a ".git" folder into none.
  descriptor f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (f.get() < 0 || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, size_t(n));
  }
}

// Example: " gitdir: x\n" becomes "gitdir: x"; text made only of spaces becomes "".
std::string trimmed(std::string s) {
  const char* space = " \t\r\n";
  size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}

// An absolute name replaces dir; otherwise exactly one "/" joins them, so joinTo("/r/", "a") and
// joinTo("/r", "a") both give "/r/a".
std::string joinTo(const std::string& dir, const std::string& name) {
  if (name.starts_with('/')) return name;
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

}  // namespace

std::string gitDirOf(const std::string& dir) {
  std::string git = joinTo(dir, ".git");
  auto text = fileText(git);
  if (!text) return git;
  std::string t = trimmed(*text);
  if (!t.starts_with("gitdir: ")) return git;
  // substr(8) skips the 8 characters of "gitdir: ". Nothing is normalised, so a relative target
  // stays as written, e.g. "/r/w/../.git/worktrees/w".
  return joinTo(dir, trimmed(t.substr(8)));
}

std::string gitHome(const std::string& dir) {
  std::string git = gitDirOf(dir);
  auto common = fileText(joinTo(git, "commondir"));
  if (!common) return git;
  std::string c = trimmed(*common);
  // commondir is read relative to the git folder, e.g. "../.." from /r/.git/worktrees/w. An empty
  // file keeps the git folder.
  return c.empty() ? git : joinTo(git, c);
}

bool inRepo(const std::string& dir) {
  std::string at = dir;
  while (!at.empty()) {
    struct stat st;
    // lstat counts a ".git" file or link without following it. "/a/b" is tried, then "/a"; cutting
    // "/a" leaves "", so the root is checked after the loop.
    if (::lstat((at + "/.git").c_str(), &st) == 0) return true;
    auto slash = at.find_last_of('/');
    if (slash == std::string::npos) break;
    at.resize(slash);
  }
  struct stat st;
  return ::lstat("/.git", &st) == 0;
}

}  // namespace vasp
