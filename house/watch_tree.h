// A recursive change notification over a folder tree: folders made later are watched as they appear,
// and the watch ends (so its folder falls back to polling) when it can no longer see every change.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vasp {

// treeWatch is a running notification; stop ends it without calling its lost callback.
class treeWatch {
 public:
  virtual ~treeWatch() = default;
  virtual void stop() = 0;
};

// watchTree watches dir and every folder below it (git's own folder only for HEAD, packed-refs and
// refs) and calls changed, on its own thread, after each batch of changes. When the watch breaks (the
// folder goes away, the event queue overflows, the system runs out of watches for a new folder) it
// calls changed once more, then lost, and ends. Null when dir cannot be watched at all, or not whole.
std::shared_ptr<treeWatch> watchTree(const std::string& dir, std::function<void()> changed,
                                     std::function<void()> lost);

}  // namespace vasp
