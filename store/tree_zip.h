// Downloading a folder of a place as a zip, streamed to the client while it is made.
#pragma once

#include <string>
#include <string_view>

#include "base/http.h"
#include "store/store.h"

namespace vasp {

// treeZip answers with a zip of the folder path: every file below it (depth first through the store's
// listing, so git metadata never enters, and ".vasp" folders left out), each named by its path relative
// to the folder. The archive goes out in 4096-byte blocks as it is written; a file that cannot be read
// is left out, and a client gone away stops the walk. A path that is no folder answers 404 "404 page
// not found". This cannot fail.
void treeZip(response& w, store& s, std::string_view path);

// attachmentFor is the Content-Disposition value offering a download named name: a plain token as it
// is, other ASCII quoted, anything else in the extended UTF-8 form.
std::string attachmentFor(std::string_view name);

}  // namespace vasp
