// The cloud role: `quorbel cloud` serves the cloud service on one port until told to stop.
#pragma once

#include <string>
#include <vector>

namespace vasp {

// serveCloud reads the settings, makes the data root its working folder, opens the port (plain HTTP
// and TLS) and prints "http://" and the bound address as the first line of standard output. It runs
// until SIGTERM or SIGINT, then exits with status 0; its standard input is not read. A setting that
// cannot be used or a port that cannot be opened is logged with a time stamp and exits with status 1.
[[noreturn]] void serveCloud();

// certHosts are the names the cloud's own certificate is made for: loopback, the listening host when
// it is a particular one, and the service's domain.
std::vector<std::string> certHosts(const std::string& listen, const std::string& domain);

}  // namespace vasp
