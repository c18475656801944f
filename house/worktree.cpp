// The worktree kind's commit, run by its keeper under the keeper's git lock.
#include "house/worktree.h"

#include <unistd.h>

#include <vector>

#include "base/git.h"
#include "house/git_files.h"
#include "house/git_work.h"
#include "house/links.h"
#include "house/roots.h"
#include "house/subject.h"
#include "live/events.h"

namespace vasp {

namespace {

// landPush makes the working folder match the commit a push just moved the branch to.
bool landPush(const std::string& dir, const std::string& marker) {
  // Reset makes the tracked files match HEAD and clean then deletes untracked files and folders;
  // the marker is removed only when both succeed, so after a failure it stays and the next commit
  // tries to land the push again.
  if (!gitAt(dir, {"reset", "-q", "--hard"}) || !gitAt(dir, {"clean", "-fdq"})) return false;
  ::unlink(marker.c_str());
  return true;
}

// Splits git's NUL-separated output into names, dropping any newlines that lead a name and any
// name left empty, such as the one after a trailing NUL.
std::vector<std::string> nulList(std::string_view all) {
  std::vector<std::string> out;
  while (!all.empty()) {
    size_t end = all.find('\0');
    std::string_view name = all.substr(0, end);
    all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
    while (!name.empty() && name.front() == '\n') name.remove_prefix(1);
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

}  // namespace

stamped worktree::stamps() {
  std::string dir = rootOf(key_);
  if (dir.empty()) return {};
  return treeStamps(dir);
}

bool worktree::commit(const std::string& who, const std::string& subject) {
  std::string dir = rootOf(key_);
  if (dir.empty()) return false;
  // A marker present at this path means a push was received, so the folder is made to match it
  // instead of being committed.
  std::string marker = receiving(dir);
  if (::access(marker.c_str(), F_OK) == 0) return landPush(dir, marker);

  if (!gitAt(dir, {"add", "-A"})) return false;
  // An empty optional means git failed; false means nothing is staged, which counts as success
  // without a commit.
  auto staged = hasStaged(dir);
  if (!staged) return false;
  if (!*staged) return true;
  auto files = gitTrimmed(dir, {}, {"ls-files"});
  if (!files) return false;
  // add -A has already staged the deletions; when the index lists no file, nothing is committed
  // but true is still returned.
  if (files->empty()) return true;  // the commit would leave no file at all

  std::string line = subjectLine(subject);
  if (line.empty()) line = sealSubject(dir);
  // The author falls back from who to the owner link, then to an empty name; with name "x" and the
  // default domain the mail is "x@localhost".
  std::string name = !who.empty() ? who : links_.owner ? links_.owner() : "";
  std::string mail = name + "@" + links_.mailDomain;
  std::vector<std::string> env{"GIT_AUTHOR_NAME=" + name, "GIT_AUTHOR_EMAIL=" + mail,
                               "GIT_COMMITTER_NAME=" + name, "GIT_COMMITTER_EMAIL=" + mail};
  if (!gitAtEnv(dir, env, {"commit", "-q", "-m", line})) return false;
  (void)gitAt(dir, {"-c", "gc.auto=64", "gc", "--auto", "-q"});
  if (links_.committed) links_.committed(name);
  emit(key_, "push");
  if (auto shown = gitAt(dir, {"show", "--name-only", "-z", "--format=", "HEAD"}))
    if (auto paths = nulList(*shown); !paths.empty()) emit(key_, "tree", treeEventOf(dir, key_, paths));
  return true;
}

}  // namespace vasp
