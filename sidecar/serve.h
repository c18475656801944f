// Serve mode: the sidecar as the local server, living exactly as long as its standard input is open.
#pragma once

#include <string>

#include "base/error.h"

namespace vasp {

// serveLocal finds git, opens the local port, prints the announced address as the first line of
// standard output, starts the background work and then waits for standard input to end, when it exits
// with status 0. A port that cannot be opened is logged with a time stamp and ends the process with
// status 1, with nothing on standard output. It never returns.
[[noreturn]] void serveLocal();

// openLocalPlace listens on 127.0.0.1 at QUORBEL_PORT (7333 when unset or empty) with serveMachine
// and records the announced address. It returns the listen error unchanged.
result<void> openLocalPlace();

// announced returns "http://" and the listener's own address ("http://127.0.0.1:7333"), or "" before
// the port is open. announce sets it; it is called once, before the address is printed.
std::string announced();
void announce(std::string address);

// logLine writes "YYYY/MM/DD HH:MM:SS text" and a line feed to standard error, in local time.
void logLine(const std::string& text);

}  // namespace vasp
