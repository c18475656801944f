// Child processes on Linux: the sidecar with pipes on its standard input and output, and the short
// outside programs and detached starts the shell needs. No shell is ever involved.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace vasp {

// spawnChild starts program with args (args[0] is the program name it sees), standard input and
// output pipes and standard error on /dev/null. The shell's pipe ends are closed on exec, so no later
// child (a relaunched shell) holds the sidecar's input open.
std::expected<started, std::string> spawnChild(const std::string& program, const std::vector<std::string>& args);

// runWaited runs program (looked up in PATH) and waits for it; its outcome is ignored.
void runWaited(const std::string& program, const std::vector<std::string>& args);

// startDetached starts program in folder dir (empty: this one) and does not wait for it; false when
// it could not start.
bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string& dir = "");

}  // namespace vasp
