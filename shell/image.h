// The sidecar image beside the shell: the file is made to hold exactly the image, compared and written
// byte for byte, and replaced through a ".new" and an ".old" file so that a running sidecar is never
// overwritten in place.
#pragma once

#include <filesystem>
#include <span>

namespace vasp {

// holdsImage is true when the file at path reads whole and equals image byte for byte.
bool holdsImage(const std::filesystem::path& path, std::span<const unsigned char> image);

// ensureImage makes the file at path hold exactly image. An identical file is left untouched (its
// modification time does not change); otherwise image is written whole to path + ".new", the old
// file is renamed to path + ".old" and the new one takes its name. When the new file cannot be
// written completely the old file stays as it was. Every failure is swallowed.
void ensureImage(const std::filesystem::path& path, std::span<const unsigned char> image);

}  // namespace vasp
