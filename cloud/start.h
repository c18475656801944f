// Opening the cloud's data root at start-up.
#pragma once

#include <string>

#include "base/error.h"

namespace vasp {

// startCloud makes dir the data root, finishes renames a crash interrupted, rebuilds the identity and
// e-mail indexes from the disk, and plugs the cloud's chats in. activityLog is the activity log file
// ("" logs nothing).
result<> startCloud(const std::string& dir, const std::string& activityLog = "");

}  // namespace vasp
