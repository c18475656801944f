// The store of one repository folder on the cloud, as one caller sees it: the folder on disk, with
// changes noted to its keeper as the caller's, branch switches that move the head, the owner's storage
// room, and the repository's card.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cloud/data_root.h"
#include "store/disk_store.h"

namespace vasp {

class repoStore : public diskStore {
 public:
  // The disk root is repoDir(loc) and the key the repository's id (ID@BRANCH for a branch folder).
  repoStore(repoLoc loc, std::string id, std::string caller, std::string role);

  repoLoc loc;
  std::string caller, role;

  result<> put(std::string_view path, const reader& body) override;
  result<> drop(std::string_view path) override;
  result<> shift(std::string_view from, std::string_view to) override;
  result<> mkdir(std::string_view path) override;
  result<> head(std::string_view branch) override;
  int64_t room() override;
  vasp::self self(std::string_view path) override;
};

// storeAt is loc's repoStore for caller, with the caller's role there; null when the repository
// does not exist.
std::shared_ptr<repoStore> storeAt(const repoLoc& loc, std::string_view caller);

}  // namespace vasp
