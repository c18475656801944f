// The only ways files are written: a temporary file in the same folder, then a rename onto the name,
// so that a reader sees the old file or the new one and never part of one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/rooted.h"
#include "store/store.h"

namespace vasp {

// couldNotKeep is the one error of a write that failed after its temporary file was made.
const error& couldNotKeep();

// putAt writes all of body to name beneath dir with mode, creating missing parent folders (0755). The
// temporary ".vasp-put-XXXXXXXX" file is made exclusively; when it cannot be made that error is
// returned. When copying, syncing, the mode change or the rename fails, the temporary file is removed
// and couldNotKeep() returned. No temporary file is left behind by a call that returns, and a write that
// lands also sweeps its folder of older leftovers (sweepTemps), at most once a minute per folder.
result<> putAt(const rooted& dir, std::string_view name, const reader& body, mode_t mode);

// isWriteTemp tells whether a name (a path's last element counts) is one of the temporary files putAt
// makes. Such files are never shown: not in listings, zips, outlines or events.
bool isWriteTemp(std::string_view name);

// sweepTemps removes the temporary files in the open folder dir that nobody has written to for a
// minute: what writes cut short by a crash or a kill left behind. A file still being written is newer
// than that. Failures are ignored; this cannot fail.
void sweepTemps(int dir);

// dropIfStale removes the temporary write file name in the open folder dir when nobody has written to
// it for a minute. This cannot fail.
void dropIfStale(int dir, const char* name);

// writeAtomic writes a file outside any store (metadata, member lists, avatars) at the absolute path:
// it creates the parent folder (0755), opens it as a rooted handle and puts the base name there.
result<> writeAtomic(const std::string& path, std::string_view body, mode_t mode);

// makeFolders creates the absolute folder path and its missing parents with mode 0755.
result<> makeFolders(const std::string& path);

}  // namespace vasp
