// The line channel to the desktop shell: the sidecar's standard output after the announced address.
#pragma once

#include <string>

namespace vasp {

// tellShell writes line and a line feed to standard output and flushes it. The shell reads the channel
// line by line, so two callers never share a line. This cannot fail (a shell that is gone costs nothing).
void tellShell(const std::string& line);

}  // namespace vasp
