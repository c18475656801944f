// Serving a place's plain files from disk without holding them: opening one through the stores that
// wrap the disk, and its blob identity, hashed in pieces and remembered while the file is unchanged.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/rooted.h"
#include "store/store.h"

namespace vasp {

// openedFile is a regular file opened for reading, with what fstat said of it.
struct openedFile {
  descriptor fd;
  struct stat st {};
};

// openPlain opens path as a regular file of the disk store beneath s (looking through the stores
// that wrap it); none when s has no disk beneath it, or path is missing or not a regular file.
std::optional<openedFile> openPlain(store& s, std::string_view path);

// fileBlobID is blobID of the file's bytes, read in pieces. It is remembered by device, inode, size
// and modification time, so an unchanged file is hashed once. An error when the file cannot be read.
result<std::string> fileBlobID(const openedFile& f);

}  // namespace vasp
