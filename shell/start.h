// The shell's start-up sequence, the same on every platform: install, register the link scheme, hand
// a link to a running window, launch the sidecar, then show the window until it closes.
#pragma once

#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/sidecar.h"

namespace vasp {

// runShell runs the sequence for the program's arguments (args[0] is the program; only args[1] is
// looked at) and returns the exit code: 0 after handing a link over, after installing and starting
// the installed copy, or when the window was closed; 1 on a fatal failure, whose text is written to
// standard error as one line.
int runShell(const std::vector<std::string>& args, platform& p, sidecarSlot& slot = theSidecar(),
             const launchOptions& how = {});

}  // namespace vasp
