// Stamps: the modification time and size of every file git would see in a folder, plus git's own
// HEAD and refs, and the difference of two such sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vasp {

struct stamp {
  int64_t mtime = 0;  // nanoseconds since the epoch
  int64_t size = 0;
  bool operator==(const stamp&) const = default;
};

// stamps maps a "/"-separated path relative to the folder to its stamp; git's own state is under
// ".git/" (".git/HEAD", ".git/packed-refs", ".git/refs/heads/main").
using stamps = std::unordered_map<std::string, stamp>;

// treeStamps stamps every tracked and untracked, not ignored, file of dir, and git's HEAD,
// packed-refs and refs. Not ok (no stamps) when git fails or is busy changing the folder. A folder
// outside any repository is walked instead (every file but .git folders; not ok past 50,000 entries).
// Temporary files of atomic writes in flight are left out: they are never a change of their own.
struct stamped {
  vasp::stamps stamps;
  bool ok = false;
};
stamped treeStamps(const std::string& dir);

// stampDiff lists the paths whose stamp differs between old and now (added, changed or gone); a
// change under ".git/" only sets git.
struct stampChange {
  std::vector<std::string> paths;
  bool git = false;
};
stampChange stampDiff(const stamps& old, const stamps& now);

// isWriteTemp tells whether a file name is one of the temporary files atomic writes make.
bool isWriteTemp(std::string_view name);

}  // namespace vasp
