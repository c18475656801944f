// Processes on Windows: the sidecar with pipes on its standard streams, and the reg and PowerShell
// runs of installation, all without a console window.
#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace vasp {

// startSidecarAt starts program with the one argument "serve", standard input and output pipes and
// standard error on the null device; the error is the system's text.
std::expected<started, std::string> startSidecarAt(const std::string& program);

// runHidden runs program with args (quoted for its command line) without a console window and waits
// for it; the outcome is ignored.
void runHidden(const std::string& program, const std::vector<std::string>& args);

// startProgram starts program with no arguments in folder dir (empty: this one) and does not wait;
// flags are the creation flags. False when it could not start.
bool startProgram(const std::string& program, const std::string& dir = "", DWORD flags = 0);

}  // namespace vasp
