// The plain store over one folder on disk. Chat paths (".vasp/chats" and below) live in the chats
// folder of the repository's common git folder, so chats are the same on every branch and never
// enter history.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "store/put_at.h"
#include "base/rooted.h"
#include "store/store.h"

namespace vasp {

class diskStore : public store {
 public:
  diskStore(std::string root, std::string key) : root(std::move(root)), key(std::move(key)) {}

  std::string root;  // the absolute folder
  std::string key;   // the stream key the keeper knows the folder by

  // where is a path split into the folder that holds it and the path inside that folder.
  struct where {
    std::string base;   // root, or the chats folder
    std::string inner;  // "/"-separated; "." for the base itself
    bool chats = false;
  };
  // split finds the folder a path belongs to. "" and "." elements drop out; a ".." element is
  // outsideRoot().
  result<where> split(std::string_view path) const;
  // at is the absolute path on disk, for handing a file to something outside the store.
  result<std::string> at(std::string_view path) const;

  // in opens the path's base folder as a rooted handle and runs action(handle, inner path) with it.
  template <class F>
  auto in(std::string_view path, F&& action) const {
    return inBase(path, false, std::forward<F>(action));
  }
  // into is in for writes: it creates the base folder and its parents first.
  template <class F>
  auto into(std::string_view path, F&& action) const {
    return inBase(path, true, std::forward<F>(action));
  }

  bool isFile(std::string_view path) override;
  result<std::string> read(std::string_view path) override;
  result<std::vector<treeEntry>> list(std::string_view path) override;
  result<> put(std::string_view path, const reader& body) override;
  result<> drop(std::string_view path) override;
  result<> shift(std::string_view from, std::string_view to) override;
  result<> mkdir(std::string_view path) override;
  result<> head(std::string_view branch) override;
  int64_t room() override { return -1; }
  result<std::string> git(const std::vector<std::string>& args) override;
  std::string ref() override { return "HEAD"; }
  vasp::self self(std::string_view path) override;

 private:
  template <class F>
  auto inBase(std::string_view path, bool make, F&& action) const
      -> std::invoke_result_t<F, const rooted&, const std::string&> {
    auto w = split(path);
    if (!w) return std::unexpected(w.error());
    if (make) (void)makeFolders(w->base);
    auto dir = rooted::open(w->base);
    if (!dir) return std::unexpected(dir.error());
    return action(*dir, w->inner);
  }
};

}  // namespace vasp
