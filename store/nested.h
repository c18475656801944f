// A shelf seen as one tree: the first path segment names a child place and the rest is a path inside
// that place's own store (wrapped in the metadata store), so an account, the explore list or a house
// answers like one folder of folders.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "store/store.h"
#include "store/tree_shelf.h"

namespace vasp {

class nested : public store, public shelfTree {
 public:
  explicit nested(std::shared_ptr<shelf> s) : shelf_(std::move(s)) {}

  shelf& shelved() override { return *shelf_; }

  bool isFile(std::string_view path) override;
  result<std::string> read(std::string_view path) override;
  // list of "" lists the shelf itself.
  result<std::vector<treeEntry>> list(std::string_view path) override;
  result<> put(std::string_view path, const reader& body) override;
  // drop and mkdir of a single segment delete or make a whole place.
  result<> drop(std::string_view path) override;
  result<> mkdir(std::string_view path) override;
  // shift renames a whole place (two single segments) or moves within one place; a move between
  // places is noSuchPath().
  result<> shift(std::string_view from, std::string_view to) override;
  result<> head(std::string_view branch) override { return shelf_->head(branch); }
  int64_t room() override { return shelf_->room(); }
  result<std::string> git(const std::vector<std::string>& args) override { return shelf_->git(args); }
  std::string ref() override { return shelf_->ref(); }
  // self of "" or of a segment without a child is the shelf's card; otherwise the child's.
  vasp::self self(std::string_view path) override;

 private:
  struct child {
    std::shared_ptr<store> s;  // null when the segment names no child
    std::string rest;
    bool top = false;          // the path was one segment
  };
  child split(std::string_view path);
  std::shared_ptr<shelf> shelf_;
};

}  // namespace vasp
