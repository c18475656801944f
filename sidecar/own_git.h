// Provisioning git where none is found: a portable git unpacked into the app folder, accepted only
// with its pinned digest; on Linux the distribution's own package is named first.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vasp {

// ownGit is the own git folder: "git" in the app folder ("" when the app folder is unknown).
std::string ownGit();

// gitSource is a pinned git archive and where it goes.
struct gitSource {
  std::string archive;  // the archive's URL
  std::string sha256;   // its digest, 64 lower-case hexadecimal characters
  std::string folder;   // the own git folder it becomes
};

// provisionGit fetches the archive and, only when its SHA-256 is the pinned one, unpacks it whole
// (top folder kept) into folder + ".new" and renames that onto folder. An archive with another digest
// is never unpacked. On failure folder + ".new" is removed and the error returned.
result<> provisionGit(const gitSource& from);

// gitPackageHint names the git package of the distribution described by the os-release text, as one
// line for the user, with the distribution's install command when it is known. This cannot fail.
std::string gitPackageHint(std::string_view osRelease);

// askForGit is serve mode's background task when no git was found at start. On Linux it first names
// the distribution's package on standard error; then, when QUORBEL_GIT_ARCHIVE and
// QUORBEL_GIT_SHA256 are set, it provisions that archive. Failures end it silently. This cannot fail.
void askForGit();

}  // namespace vasp
