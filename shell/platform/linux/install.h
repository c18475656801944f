// Installation on Linux: the shell and its sidecar copied into ~/.local/lib/vasp, a desktop entry that
// claims vasp:// links, and an icon.
#pragma once

#include <string>

namespace vasp {

// desktopEntry is the text of vasp.desktop for the executable at exe: Exec names it quoted, with the
// link as its one argument.
std::string desktopEntry(const std::string& exe);

// installShell copies the running shell and the quorbel beside it into the install folder and starts
// the installed copy: true then. False when it already runs from there, or when HOME, its own path or
// a copy is missing; start-up then goes on where it is.
bool installShell();

// registerLinks writes the desktop entry and the icon under the XDG data folder, naming the running
// executable, and makes it the handler of x-scheme-handler/vasp with xdg-mime. Failures are silent.
void registerLinks();

}  // namespace vasp
