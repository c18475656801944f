// Unpacking a zip archive over a folder: the self-update's release and the provisioned git.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vasp {

// reachesOutside is the one error of an archive with an entry (or a link's target) that would land
// outside the folder: an absolute name, a ".." step, or (on Windows) a drive or device name.
const error& reachesOutside();

// unpack writes the files of the zip archive into folder (created when missing). With keepTop off each
// entry's name loses everything up to its first "/", so the archive's top folder is dropped and
// top-level entries are skipped. Folder entries are skipped; each file gets its own mode plus owner
// read and write; a symbolic link is kept as a link when its target stays inside the folder.
//
// The archive replaces files all at once or not at all: every name is checked before anything is
// written, every entry is written beside its destination before any is put in place, and a file in
// place is set aside as NAME.old, then deleted (a running executable that cannot be deleted stays for
// the next update to remove). Any failure, a full disk included, removes what was written and leaves the
// folder as it was. Fails with reachesOutside(), or with the archive's or the file system's error.
result<> unpack(const std::string& folder, std::string_view archive, bool keepTop);

}  // namespace vasp
