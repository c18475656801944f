// Where the shell lives on Linux: its own executable, the per-user install folder under ~/.local, the
// XDG data folder that holds the desktop entry and the icon, and the hand-over socket.
#pragma once

#include <string>

namespace vasp {

// selfPath is the running executable's full path, "" when it cannot be read.
std::string selfPath();

// installFolder is ~/.local/lib/vasp, "" without HOME.
std::string installFolder();

// dataHome is XDG_DATA_HOME, or ~/.local/share; "" when neither can be formed.
std::string dataHome();

// socketPath is the Unix socket the running main window listens on: in XDG_RUNTIME_DIR, or else in a
// folder of /tmp only this user can enter; "" when no such place can be made.
std::string socketPath();

}  // namespace vasp
