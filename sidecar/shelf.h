// The shelf note: files in the shelf folder that tell command-line clients and agents which server is
// running and how to use it.
#pragma once

#include <string>

namespace vasp {

// describeShelf creates the shelf folder (~/Quorbel) and writes .machine (the announced address),
// CLAUDE.md and AGENTS.md (the house note), unless another live sidecar's address is already there.
// Write failures are ignored: this is background work.
void describeShelf();

// answered is true when the file at path names a server other than this process that accepts a TCP
// connection within a second. A missing or unreadable file, text that is not a URL with a host, and
// this process's own announced address are all false.
bool answered(const std::string& path);

// houseNote returns the note written as CLAUDE.md and AGENTS.md: a fixed first paragraph, an empty
// line, then the client's prompt.md with each `vasp command spelled as the quoted path of this
// executable followed by vasp, so that it runs in any terminal.
std::string houseNote();

// shelfNoteDir returns the shelf folder, HOME joined with "Quorbel"; "" when there is no home folder.
std::string shelfNoteDir();

}  // namespace vasp
