// Where the main web view may go: only the sidecar's own address and the paths beneath it. Outside
// web pages open in page windows, which have no bridge to the shell.
#pragma once

#include <string_view>

namespace vasp {

// staysInMain is true when uri is the address itself or begins with the address followed by "/".
bool staysInMain(std::string_view address, std::string_view uri);

// opensAsPage is true when a uri the main view may not show is a web page (http or https) that a
// page window opens instead; any other scheme (mailto:, file:, javascript:) is dropped.
bool opensAsPage(std::string_view uri);

}  // namespace vasp
