// A real DNS server for the domain tests: dnsmasq on a free loopback UDP port, answering fixed
// records and nothing else.
#pragma once

#include "tests/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cloud/dns_check.h"
#include "tests/sidecar/run.h"

namespace vasp {

// freeUdpPort is a loopback UDP port nobody uses at the moment.
inline int freeUdpPort() { return freePort(SOCK_DGRAM); }

// dnsServer serves each "NAME/ADDRESS" record (NAME and every name below it) and refuses the rest.
struct dnsServer {
  std::unique_ptr<run::child> proc;
  std::string at;  // 127.0.0.1:PORT

  explicit dnsServer(const std::vector<std::string>& records) {
    int port = freeUdpPort();
    at = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args{"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                                  "--no-hosts", "--listen-address=127.0.0.1", "--bind-interfaces",
                                  "--port=" + std::to_string(port), "--pid-file="};
    if (geteuid() == 0) args.push_back("--user=root");
    for (auto& r : records) args.push_back("--address=/" + r);
    proc = run::start("/usr/sbin/dnsmasq", args, {});
    // Ready once it answers the first record.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string first = records.empty() ? "" : records[0].substr(0, records[0].find('/'));
    while (std::chrono::steady_clock::now() < end && !addressesOf(first, at, std::chrono::milliseconds(200)))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

}  // namespace vasp
