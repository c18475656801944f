// The only ways files are written: a temporary file in the same folder, then a rename onto the name,
// so that a reader sees the old file or the new one and never part of one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "store/rooted.h"
#include "store/store.h"

namespace vasp {

// couldNotKeep is the one error of a write that failed after its temporary file was made.
const error& couldNotKeep();

// putAt writes all of body to name beneath dir with mode, creating missing parent folders (0755). The
// temporary ".vasp-put-XXXXXXXX" file is made exclusively; when it cannot be made that error is
// returned. When copying, syncing, the mode change or the rename fails, the temporary file is removed
// and couldNotKeep() returned. No temporary file is left behind by a call that returns.
result<> putAt(const rooted& dir, std::string_view name, const reader& body, mode_t mode);

// writeAtomic writes a file outside any store (metadata, member lists, avatars) at the absolute path:
// it creates the parent folder (0755), opens it as a rooted handle and puts the base name there.
result<> writeAtomic(const std::string& path, std::string_view body, mode_t mode);

// makeFolders creates the absolute folder path and its missing parents with mode 0755.
result<> makeFolders(const std::string& path);

}  // namespace vasp
