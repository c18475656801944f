// The windows on Windows: the frameless main window with its WebView2 web view, the page windows, the
// page-to-window bridge ("drag", "zoom"), the link hand-over by WM_COPYDATA and the open-page message.
#pragma once

#include <expected>
#include <string>

namespace vasp {

// showWindows runs steps 6 to 11 of start-up: DPI awareness, COM, the window classes, the web view
// environment, the main window on address + path, and the message loop until the window is closed.
// The error is the system's text for what could not be made.
std::expected<void, std::string> showWindows(const std::string& address, const std::string& path);

// postPage posts the open-page message with url to the main window; from any thread. Dropped while
// there is no main window.
void postPage(const std::string& url);

// handOver sends path to a running main window (class "vasp") and brings it forward: true when one
// exists.
bool handOver(const std::string& path);

}  // namespace vasp
