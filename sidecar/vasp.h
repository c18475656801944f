// The vasp command: the sidecar run as the command-line client.
#pragma once

#include <span>
#include <string>

namespace vasp {

// vaspCommand runs one command (the arguments after the name vasp) and returns the exit status: 0 when
// every request was answered below 300 (2 when an edit landed with both sides of one stretch kept, with a
// warning on standard error), else 1 with the reason on standard error ("vasp isn't running",
// "not a vasp folder", a usage line, "vasp: no such path: PATH", "vasp: no such chat: WORD", or the
// server's answer and its status line). `help` prints the house note, `help EXT` the rules of the EXT
// format and `--help` the usage; none needs a server. Answers go to standard output exactly as they
// arrive, with nothing added, except for `chat`, which prints the new chat's id and number instead
// ({"id":...,"number":...}). `say` and `name` take a chat id, or a chat's number as "#12" or "12".
int vaspCommand(std::span<const std::string> args);

}  // namespace vasp
