// The vasp command: the sidecar run as the command-line client.
#pragma once

#include <span>
#include <string>

namespace vasp {

// vaspCommand runs one command (the arguments after the name vasp) and returns the exit status: 0 when
// every request was answered below 300 (2 when an edit landed with both sides of one stretch kept, with a
// warning on standard error), else 1 with the reason on standard error ("vasp isn't running",
// "not a vasp folder", a usage line, or the server's answer and its status line). `help` prints the
// house note and `help EXT` the rules of the EXT format; neither needs a server. Answers go to standard
// output exactly as they arrive, with nothing added.
int vaspCommand(std::span<const std::string> args);

}  // namespace vasp
