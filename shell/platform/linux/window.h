// The windows on Linux (GTK 3 and WebKitGTK): the frameless main window whose web view shows the
// sidecar's address and listens to the page ("drag", "zoom"), and the page windows that browse freely
// without that bridge.
#pragma once

#include <expected>
#include <string>

namespace vasp {

// showWindows opens the main window on address + path, listens for links handed over at socket (when
// not empty), and runs the toolkit's loop until the main window is closed. The error is the text of
// what could not be made.
std::expected<void, std::string> showWindows(const std::string& address, const std::string& path,
                                             const std::string& socket);

// postPage asks the main thread to open url in a page window; from any thread. Dropped while there is
// no main window.
void postPage(const std::string& url);

}  // namespace vasp
