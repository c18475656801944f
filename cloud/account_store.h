// The shelves of the cloud: an account (one owner's repositories as one caller sees them) and the
// explore list of public repositories.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace vasp {

class accountStore : public shut {
 public:
  accountStore(std::string owner, std::string caller) : owner(std::move(owner)), caller(std::move(caller)) {}
  const std::string owner, caller;

  // level is the rank of the caller's role on the account.
  int level();
  // seen is the owner's repositories the caller may see, as shelf rows.
  std::vector<treeEntry> seen();

  std::shared_ptr<store> inner(std::string_view name) override;
  std::shared_ptr<store> home() override;
  std::string at(const treeEntry& row) override { return row.key; }
  result<std::vector<treeEntry>> list(std::string_view path) override;
  // bear makes repository name (NAME@BRANCH: a branch folder), with identity id when given.
  result<> bear(std::string_view name, std::string_view id) override;
  result<> mkdir(std::string_view name) override { return bear(name, ""); }
  // plant makes repository name as a copy of the repository from (OWNER/NAME) the caller may see.
  result<> plant(std::string_view name, std::string_view from) override;
  // drop deletes repository name, or the whole account for "".
  result<> drop(std::string_view name) override;
  result<> shift(std::string_view from, std::string_view to) override;
  int64_t room() override;
  vasp::self self(std::string_view path) override;

 private:
  // addVisits counts today's visitors of the rows served at a domain, for a caller who edits them.
  void addVisits(std::vector<treeEntry>& rows);
};

class exploreStore : public shut {
 public:
  explicit exploreStore(std::string caller) : caller(std::move(caller)) {}
  const std::string caller;

  std::shared_ptr<store> inner(std::string_view owner) override;
  std::string at(const treeEntry& row) override { return row.owner + "/" + row.name; }
  result<std::vector<treeEntry>> list(std::string_view path) override;
  vasp::self self(std::string_view path) override;
};

}  // namespace vasp
