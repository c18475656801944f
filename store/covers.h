// Views and covers of rows: the user-written <ext>.js that draws a file (the nearest one up the
// folders), and the few rows that make a folder's picture on a shelf.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/entry.h"
#include "store/store.h"

namespace vasp {

// wrapping is implemented by a store that answers for another store beneath it (the metadata store):
// child paths are worked out by the store it wraps.
class wrapping {
 public:
  virtual ~wrapping() = default;
  virtual store& wrapped() = 0;
};

// extOf is the lower-cased text after a name's last ".", "" when there is none. This cannot fail.
std::string extOf(std::string_view name);

// viewFinder looks up views for one listing, listing each folder at most once however many files ask.
// It lives as long as one request and is not shared between threads.
class viewFinder {
 public:
  explicit viewFinder(store& s) : s_(s) {}
  // find is the view row of files with extension ext in folder dir: the nearest file ext + ".js" in
  // dir or a folder above it. None for an empty, built-in or page extension, or when there is none.
  std::shared_ptr<const treeEntry> find(std::string_view dir, std::string_view ext);
  // seen hands over a listing of dir already read, so that it is not listed again.
  void seen(std::string_view dir, const std::vector<treeEntry>& rows);

 private:
  using scripts = std::map<std::string, treeEntry, std::less<>>;  // a folder's *.js files by name
  const scripts& scriptsIn(std::string_view dir);
  store& s_;
  std::map<std::string, scripts, std::less<>> folders_;
  std::map<std::string, std::shared_ptr<const treeEntry>, std::less<>> found_;  // dir + NUL + ext
};

// viewOf is viewFinder::find for a single lookup. This cannot fail.
std::shared_ptr<const treeEntry> viewOf(store& s, std::string_view dir, std::string_view ext);

// coverKids is what a folder offers its cover: its index file (index.<ext> of a page extension or
// with a view), if any, and the candidate rows (folders, and files some view draws) in coverLess
// order, files carrying their view. None when the folder cannot be listed.
struct coverChoice {
  std::optional<treeEntry> index;
  std::vector<treeEntry> kids;
};
std::optional<coverChoice> coverKids(store& s, std::string_view path, viewFinder& views);
std::optional<coverChoice> coverKids(store& s, std::string_view path);

// coverPick is the one row that stands for a folder: its index, else its first candidate file.
std::optional<treeEntry> coverPick(store& s, std::string_view path, viewFinder& views);
std::optional<treeEntry> coverPick(store& s, std::string_view path);

// coverOf is a folder's cover: its index alone, else up to five rows from its first five candidates
// (a sub-folder shows its pick, named "sub/pick", with the sub-folder's site address as `live` when
// the pick is index.html). Rows carry name, size, id and view. None when the folder cannot be listed.
std::optional<std::vector<treeEntry>> coverOf(store& s, std::string_view path, viewFinder& views);
std::optional<std::vector<treeEntry>> coverOf(store& s, std::string_view path);

// coverLess orders cover candidates: media files first, then natural name order (lessName).
bool coverLess(const treeEntry& a, const treeEntry& b);

// childPath is the path, in s, of the folder a row of folder dir stands for: at the top of a shelf,
// what the shelf's `at` answers for the row; otherwise dir/name. Wrapping stores are looked through.
std::string childPath(store& s, std::string_view dir, const treeEntry& row);

}  // namespace vasp
