// The store: the one file-system-like interface every place is read and written through, its shelf
// extension for stores whose children are places, and the empty base `shut` that shelves build on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/entry.h"

namespace vasp {

// reader hands out a body in pieces: it fills up to n bytes of buf and gives how many, 0 at the end.
using reader = std::function<result<size_t>(char* buf, size_t n)>;

// readerOf reads out bytes that must outlive the reader. This cannot fail.
reader readerOf(std::string_view bytes);

// store answers for one place. Paths are cleaned tree paths ("/"-separated, relative to the place, no
// ".." element; "" and "." are the place itself). A store is safe to call from many threads at once:
// it keeps no state between calls, and a write lands whole (temporary file, then rename) so readers
// never see part of one. A missing path, or an operation this store refuses, is noSuchPath(); a path
// that would leave the place is refused with another error. Notifications to other parts of the
// system (the keeper, chats, the cloud) follow only a successful change and never fail the call,
// except that a refused chat message is returned by put.
class store {
 public:
  virtual ~store() = default;

  // isFile tells whether path names an existing regular file.
  virtual bool isFile(std::string_view path) = 0;
  // read returns the whole content of a file; a folder or a missing path is an error.
  virtual result<std::string> read(std::string_view path) = 0;
  // list returns the children of a folder in row order (rowLess).
  virtual result<std::vector<treeEntry>> list(std::string_view path) = 0;
  // put creates or replaces a file with all of body, creating missing parent folders.
  virtual result<> put(std::string_view path, const reader& body) = 0;
  // drop deletes a file or a whole folder tree.
  virtual result<> drop(std::string_view path) = 0;
  // shift moves or renames a file or folder within the store; an existing destination follows the
  // operating system's rename rules, so callers pick a free name first.
  virtual result<> shift(std::string_view from, std::string_view to) = 0;
  // mkdir creates a folder and its missing parents.
  virtual result<> mkdir(std::string_view path) = 0;
  // head switches the place to another branch.
  virtual result<> head(std::string_view branch) = 0;
  // room is how many bytes may still be written; -1 means no limit.
  virtual int64_t room() = 0;
  // git runs git with args against the place's repository and returns its standard output.
  virtual result<std::string> git(const std::vector<std::string>& args) = 0;
  // ref names the git revision that stands for what is committed here.
  virtual std::string ref() = 0;
  // self is the place's card.
  virtual vasp::self self(std::string_view path) = 0;
};

// shelf is a store whose children are whole places (an account's repositories, the explore list, a
// house of local folders). Stores it hands out live on their own and may outlive the shelf.
class shelf : public store {
 public:
  // at is the address the row leads to.
  virtual std::string at(const treeEntry& row) = 0;
  // bear creates a new child place called name (from: an identity to give it, when not empty).
  virtual result<> bear(std::string_view name, std::string_view from) = 0;
  // home is the store of the shelf's own home place; null when it has none.
  virtual std::shared_ptr<store> home() = 0;
  // inner is the store of the child place called name; null when there is none.
  virtual std::shared_ptr<store> inner(std::string_view name) = 0;
  // plant brings in a copy of the existing place from under name.
  virtual result<> plant(std::string_view name, std::string_view from) = 0;
};

// shut answers every operation with nothing: no files, no room limit, every change refused with
// noSuchPath(). Shelves and the cloud store build on it and override what they do answer.
class shut : public shelf {
 public:
  bool isFile(std::string_view) override { return false; }
  result<std::string> read(std::string_view) override;
  result<std::vector<treeEntry>> list(std::string_view) override;
  result<> put(std::string_view, const reader&) override;
  result<> drop(std::string_view) override;
  result<> shift(std::string_view, std::string_view) override;
  result<> mkdir(std::string_view) override;
  result<> head(std::string_view) override;
  int64_t room() override { return -1; }
  result<std::string> git(const std::vector<std::string>&) override;
  std::string ref() override { return ""; }
  vasp::self self(std::string_view) override { return {}; }
  std::string at(const treeEntry&) override { return ""; }
  result<> bear(std::string_view, std::string_view) override;
  std::shared_ptr<store> home() override { return nullptr; }
  std::shared_ptr<store> inner(std::string_view) override { return nullptr; }
  result<> plant(std::string_view, std::string_view) override;
};

}  // namespace vasp
