// The web client's files as the sidecar serves and reads them: live from a folder while developing,
// otherwise the copy carried inside the executable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/tree.h"

namespace vasp {

// client returns the client asset source, made on first use and the same for the life of the process:
// the folder named by QUORBEL_SRC when that is set and not empty, else the embedded files. This cannot fail.
std::shared_ptr<const tree> client();

// clientFiles and clientFilesStamp are generated at build time from src/ (tools/embed.cmake): the
// embedded files and the newest of their modification times in nanoseconds.
std::span<const embeddedFile> clientFiles();
int64_t clientFilesStamp();

}  // namespace vasp
