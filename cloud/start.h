// Opening the cloud's data root at start-up.
#pragma once

#include <string>

#include "base/error.h"

namespace vasp {

// startCloud makes dir the data root, finishes renames a crash interrupted, rebuilds the identity and
// e-mail indexes from the disk, and plugs in the cloud's chats and the URLs of shelf rows. activityLog is the activity log file
// ("" logs nothing).
result<> startCloud(const std::string& dir, const std::string& activityLog = "");

}  // namespace vasp
