// The vasp command: the sidecar run as the command-line client.
#pragma once

#include <span>
#include <string>

namespace vasp {

// vaspCommand runs one command (the arguments after the name vasp) and returns the exit status.
// `help` prints the house note; `help EXT` the rules of the EXT format, or status 1 when there is
// no such format. Every other command answers status 2 for now: the client is not built yet.
int vaspCommand(std::span<const std::string> args);

}  // namespace vasp
