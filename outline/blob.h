// Blob identities: the git object identifier of a text, so that the identities given out with reads and
// those of committed files are interchangeable, and kept blobs that a later woven edit can name.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vasp {

// blobID is the SHA-1 of "blob <size>\0" followed by data, as 40 lower-case hex digits: what
// `git hash-object` answers for the same bytes. It fails only as an allocation does (std::bad_alloc).
std::string blobID(std::string_view data);

// keepBlob stores data as a loose blob in the repository at repo, so that `git cat-file blob <blobID>`
// gives it back later. The bytes reach git on its standard input, so no temporary file is made. A failure
// (no repository, a full disk) keeps nothing.
result<> keepBlob(const std::string& repo, std::string_view data);
// keepBlobFile is keepBlob for the bytes of the file at path, which git reads from disk; it gives the
// blob's identity.
result<std::string> keepBlobFile(const std::string& repo, const std::string& path);

}  // namespace vasp
