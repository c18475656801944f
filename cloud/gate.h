// The repository gate: one reader-writer lock per repository, shared by all its branch folders.
// Renames, deletes and the keeper's commits take it for writing (the keeper only with a try-lock);
// writes through a repository's store take it for reading, so none lands in a folder half renamed.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "cloud/data_root.h"

namespace vasp {

// repoGate is the lock of the repository with id key (an ID@BRANCH key gives its repository's lock),
// made on first use. This cannot fail.
std::shared_ptr<std::shared_mutex> repoGate(std::string_view key);

// lockRepo takes the gate of loc's repository for writing, waiting; the lock is released when the
// returned value goes. A repository the index does not know is gated by its location.
struct heldGate {
  std::shared_ptr<std::shared_mutex> gate;
  std::unique_lock<std::shared_mutex> lock;
};
heldGate lockRepo(const repoLoc& loc);

}  // namespace vasp
