// Rename notes and finishing the renames a crash interrupted.
#include "cloud/rename_journal.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/git.h"
#include "cloud/data_root.h"
#include "cloud/names.h"
#include "cloud/repos.h"
#include "store/put_at.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

// The note is a dot file in the owner folder, which eachOwner and eachRepo skip, so it is never
// listed as a repository.
std::string notePath(std::string_view owner, std::string_view from) {
  return ownerDir(owner) + "/.rename-" + std::string(from);
}

}  // namespace

result<> noteRename(std::string_view owner, std::string_view from, std::string_view to) {
  // The atomic write means start-up finds either a whole note holding NEW or no note at all.
  return writeAtomic(notePath(owner, from), std::string(to) + "\n", 0644);
}

// A missing note or a failed unlink is ignored.
void doneRename(std::string_view owner, std::string_view from) { ::unlink(notePath(owner, from).c_str()); }

std::vector<std::string> moveBranchFolders(std::string_view owner, std::string_view from, std::string_view to) {
  std::vector<std::string> moved, dirs;
  // Branch names are gathered from FROM@B folders before anything moves.
  eachRepo(owner, [&](const std::string& name) {
    auto at = name.find('@');
    if (at != std::string::npos && std::string_view(name).substr(0, at) == from) moved.push_back(name.substr(at + 1));
  });
  std::vector<std::string> done;
  for (auto& b : moved) {
    std::string now = repoDir({std::string(owner), std::string(to) + "@" + b});
    // A folder that fails to move is skipped and left out of the returned list.
    if (::rename(repoDir({std::string(owner), std::string(from) + "@" + b}).c_str(), now.c_str()) != 0) continue;
    dirs.push_back(now);
    done.push_back(b);
  }
  // Both sides of each link name absolute folders: the main repository and every moved branch folder.
  std::vector<std::string> args{"worktree", "repair"};
  // The main folder runs the repair, listing every TO@B folder now on disk.
  eachRepo(owner, [&](const std::string& name) {
    auto at = name.find('@');
    if (at != std::string::npos && std::string_view(name).substr(0, at) == to)
      args.push_back(repoDir({std::string(owner), name}));
  });
  (void)gitAt(repoDir({std::string(owner), std::string(to)}), args);
  return done;
}

void finishRenames() {
  eachOwner([](const std::string& owner) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(ownerDir(owner), ec)) {
      std::string file = e.path().filename().string();
      if (!file.starts_with(".rename-")) continue;
      // 8 is the length of ".rename-", so the rest of the file name is the old name.
      std::string from = file.substr(8);
      std::string to;
      if (FILE* f = std::fopen(e.path().c_str(), "r")) {
        char buf[256];
        // At most 256 bytes are read; a longer note is cut short and then fails the name check
        // below.
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        to.assign(buf, n);
      }
      while (!to.empty() && (to.back() == '\n' || to.back() == '\r')) to.pop_back();
      // Only plain head names with no "@" are acted on; the head moves only when the target is
      // free, so rerunning after a finished move does nothing harmful.
      if (validRepoName(from) && validRepoName(to) && from.find('@') == std::string::npos &&
          to.find('@') == std::string::npos) {
        repoLoc old{owner, from}, now{owner, to};
        if (repoExists(old) && !fs::exists(repoDir(now))) ::rename(repoDir(old).c_str(), repoDir(now).c_str());
        if (repoExists(now)) moveBranchFolders(owner, from, to);
      }
      ::unlink(e.path().c_str());
    }
  });
}

}  // namespace vasp
