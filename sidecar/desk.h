// The desktop the sidecar runs on: the few things a verb asks of it that a browser page cannot do.
// Each platform has its own implementation file; every program runs through say, never a shell.
#pragma once

#include <string>

namespace vasp {

// chooseFolder asks the person for a folder in the desktop's own dialog and returns its path without
// a trailing separator, or "" when the dialog was cancelled or could not be shown.
std::string chooseFolder();

// revealFile shows path in the file manager, selected where the desktop can do that. The outcome is
// not reported.
void revealFile(const std::string& path);

// openURL hands url to the program registered for its scheme. The outcome is not reported.
void openURL(const std::string& url);

// trash moves folder to the desktop's recycle bin. The outcome is not reported.
void trash(const std::string& folder);

}  // namespace vasp
