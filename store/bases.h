// Bases: the versions of each file that readers were given and writers landed, so that an edit naming
// one is woven against it and an edit naming anything else is refused instead of overwriting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace vasp {

// keepBase records text as a version of path in the place of s, under its blob identity. In a place
// with git the text is written as a loose blob of the repository, once per version (git's own pruning
// of unreferenced loose objects applies); in a folder without git it is held by the server, up to a
// few dozen megabytes in all, the oldest kept going first. Nothing is recorded when the text cannot be
// kept. id is blobID(text) when the caller has it already. This cannot fail.
void keepBase(store& s, std::string_view path, std::string_view text, std::string id = "");

// keepBaseFile is keepBase for a text that lies in file (size bytes), as a streamed write leaves it:
// git reads it from disk, and only a text small enough to be held here is read into memory. This
// cannot fail.
void keepBaseFile(store& s, std::string_view path, const std::string& file, uint64_t size);

// keepServed is keepBase for a text a read served: binary files (a NUL byte in their first 8000 bytes,
// git's own test) are no base to weave against, and keeping each picture or archive a person looks
// at would fill the disk. This cannot fail.
void keepServed(store& s, std::string_view path, std::string_view text, std::string id = "");

// keepServedFile is keepServed for a file served from the open descriptor fd (size bytes, blob
// identity id) without being read into memory: git reads it from the descriptor, and only a text small
// enough to be held here is read. This cannot fail.
void keepServedFile(store& s, std::string_view path, int fd, uint64_t size, const std::string& id);

// findBase is the text of the version of path whose blob identity is id (40 lower-case hex digits):
// one recorded by keepBase for that path, or, with git, one the path had in its recent history. The
// version of another file, a blob the repository holds for any other reason, or a version this
// server has forgotten (it was restarted, or let it go to keep within its bounds) gives nothing.
std::optional<std::string> findBase(store& s, std::string_view path, const std::string& id);

}  // namespace vasp
