// The metadata store every place's tree passes through: it answers the ".vasp/" names that stand for
// a place's sharing settings, the branch switch, and revisions of files (FILE@head, FILE@HASH,
// FILE@log), and hands everything else to the store it wraps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/covers.h"
#include "store/store.h"

namespace vasp {

// metaNames are the virtual files of every place's ".vasp" folder, in the order a listing shows them.
inline constexpr std::string_view metaNames[] = {"members", "domains", "visits", "branch", "here"};

// cutVasp is what follows ".vasp/" at the start of path or after its first "/.vasp/"; none when
// path has neither.
std::optional<std::string_view> cutVasp(std::string_view path);

class vaspStore : public store, public wrapping {
 public:
  explicit vaspStore(std::shared_ptr<store> inner) : inner_(std::move(inner)) {}

  store& wrapped() override { return *inner_; }

  bool isFile(std::string_view path) override;
  result<std::string> read(std::string_view path) override;
  result<std::vector<treeEntry>> list(std::string_view path) override;
  result<> put(std::string_view path, const reader& body) override;
  result<> drop(std::string_view path) override { return inner_->drop(path); }
  result<> shift(std::string_view from, std::string_view to) override { return inner_->shift(from, to); }
  result<> mkdir(std::string_view path) override { return inner_->mkdir(path); }
  result<> head(std::string_view branch) override { return inner_->head(branch); }
  int64_t room() override { return inner_->room(); }
  result<std::string> git(const std::vector<std::string>& args) override { return inner_->git(args); }
  std::string ref() override { return inner_->ref(); }
  vasp::self self(std::string_view path) override { return inner_->self(path); }

 private:
  std::shared_ptr<store> inner_;
};

}  // namespace vasp
