// A read-only file tree: the web client's files, read either live from a folder on disk or from the
// copy compiled into the executable, through one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vasp {

// treeStat is what stat tells about one path. mtime counts nanoseconds since the Unix epoch.
struct treeStat {
  int64_t size = 0;
  int64_t mtime = 0;
  bool dir = false;
};

// treeFile is one file's bytes and time, as load answers them: a view of bytes that live as long as
// the tree, or bytes of its own.
struct treeFile {
  std::string owned;
  std::string_view kept;  // set instead of owned when the bytes outlive the answer
  int64_t mtime = 0;
  // Prepared when the tree was built (the embedded tree), empty otherwise: the bytes' blob id, and
  // the same bytes compressed with gzip and with brotli where that made them notably smaller.
  std::string_view blob, gzip, br;
  std::string_view bytes() const { return kept.data() ? kept : std::string_view(owned); }
};

// tree reads files by "/"-separated paths relative to its root; a leading "/" is allowed, "" and "/"
// name the root itself. A path with a ".." element, or one that resolves outside the root, is refused
// with "bad path". A path that names nothing is the error noSuchPath(), told apart by identity.
// Implementations are safe to use from many threads at once.
class tree {
 public:
  virtual ~tree() = default;
  // read returns the whole content of a regular file; a folder is noSuchPath().
  virtual result<std::string> read(std::string_view path) const = 0;
  virtual result<treeStat> stat(std::string_view path) const = 0;
  // load answers a regular file's bytes and time in one step (one open on disk, no copy when the
  // bytes are compiled in); a folder is noSuchPath().
  virtual result<treeFile> load(std::string_view path) const = 0;
  // list returns the names of a folder's entries in byte order.
  virtual result<std::vector<std::string>> list(std::string_view dir) const = 0;
  // walk calls f with the path of every regular file under the root, in byte order of the paths
  // within each folder. It does not descend into links to folders, so it always ends.
  virtual void walk(const std::function<void(const std::string& path)>& f) const = 0;
};

// diskTree reads the folder live: every call sees the files as they are now. Paths are resolved
// beneath the folder, so neither ".." nor a link pointing outside reaches anything else.
std::shared_ptr<const tree> diskTree(std::string folder);

// embeddedFile is one file compiled into the executable; data may be null when size is 0. The build
// may also carry its blob id and compressed forms, which load hands on as they are.
struct embeddedFile {
  std::string_view path;  // "views/book.js", no leading "/"
  const unsigned char* data;
  size_t size;
  std::string_view blob = {}, gzip = {}, br = {};
};

// embeddedTree serves the given files, whose bytes must live as long as the tree (they are static).
// Folders are those implied by the paths. Every entry reports the same fixed mtime.
std::shared_ptr<const tree> embeddedTree(std::span<const embeddedFile> files, int64_t mtime);

}  // namespace vasp
