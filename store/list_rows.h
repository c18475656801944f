// Reading a folder's rows: every entry's name, kind, size and version stamp, in row order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/entry.h"

namespace vasp {

// listRows reads the rows of the open folder dir, which it takes over and closes: every entry but
// ".git" and the temporary files of writes (removed when nobody wrote to them for a minute), described
// without following links, with size and stamp for a file; entries whose information cannot be read
// are left out. Rows come in row order (rowLess), names equal in that order by their bytes. A folder
// that cannot be read is an error.
result<std::vector<treeEntry>> listRows(int dir);

// fileStamp is a file's version stamp: its modification time in nanoseconds and its size, both in
// lower-case hexadecimal without leading zeros, joined by "-". This cannot fail.
std::string fileStamp(int64_t mtimeNanos, int64_t size);

}  // namespace vasp
