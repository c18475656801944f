// DNS lookups through c-ares: one channel per lookup, driven with poll until done or out of time.
#include "cloud/dns_check.h"

#include <arpa/inet.h>
#include <ares.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vasp {

namespace {

struct lookup {
  bool done = false;
  int status = ARES_ENODATA;
  std::vector<std::string> addresses;
};

// Records the status and turns each IPv4 or IPv6 node into text, skipping other families. info is
// freed here.
void got(void* arg, int status, int, struct ares_addrinfo* info) {
  auto* l = static_cast<lookup*>(arg);
  l->done = true;
  l->status = status;
  if (!info) return;
  for (auto* n = info->nodes; n; n = n->ai_next) {
    char text[INET6_ADDRSTRLEN] = "";
    if (n->ai_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(n->ai_addr)->sin_addr, text, sizeof text);
    else if (n->ai_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(n->ai_addr)->sin6_addr, text, sizeof text);
    if (*text) l->addresses.push_back(text);
  }
  ares_freeaddrinfo(info);
}

bool started() {
  // The library is initialized once. A failure is remembered, so every later lookup fails the same
  // way.
  static const bool ok = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return ok;
}

}  // namespace

bool sameAddress(std::string_view a, std::string_view b) {
  unsigned char x[16], y[16];
  std::string as(a), bs(b);
  // Compares the binary forms, so "::1" and "0:0::1" match. A different family or a text that is
  // not an address gives false.
  if (inet_pton(AF_INET, as.c_str(), x) == 1) return inet_pton(AF_INET, bs.c_str(), y) == 1 && std::memcmp(x, y, 4) == 0;
  if (inet_pton(AF_INET6, as.c_str(), x) == 1) return inet_pton(AF_INET6, bs.c_str(), y) == 1 && std::memcmp(x, y, 16) == 0;
  return false;
}

result<std::vector<std::string>> addressesOf(std::string_view name, std::string_view resolver,
                                             std::chrono::milliseconds limit) {
  if (!started()) return fail("c-ares did not start");
  lookup l;  // outlives the channel, whose end calls back for a lookup still pending
  ares_options o{};
  // The time limit is given to c-ares as the timeout of its one try, on top of the deadline the
  // loop below keeps.
  o.timeout = int(limit.count());
  o.tries = 1;
  char lookups[] = "b";  // DNS only: the hosts file says nothing about where a name points
  o.lookups = lookups;
  ares_channel raw = nullptr;
  if (int s = ares_init_options(&raw, &o, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS); s != ARES_SUCCESS)
    return fail(std::string("dns: ") + ares_strerror(s));
  std::unique_ptr<ares_channeldata, void (*)(ares_channel)> ch(raw, ares_destroy);
  if (!resolver.empty()) {
    std::string csv(resolver);
    // A non-empty resolver list, in the CSV form c-ares takes, replaces the system's servers for
    // this lookup.
    if (int s = ares_set_servers_ports_csv(raw, csv.c_str()); s != ARES_SUCCESS)
      return fail("dns: bad resolver " + csv + ": " + ares_strerror(s));
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  std::string host(name);
  ares_getaddrinfo(raw, host.c_str(), nullptr, &hints, got, &l);
  auto end = std::chrono::steady_clock::now() + limit;
  while (!l.done) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    // Each socket c-ares waits on becomes a pollfd, with POLLIN and POLLOUT as it asks.
    int bits = ares_getsock(raw, socks, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; i++) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) ev |= POLLOUT;
      if (ev) fds.push_back({socks[i], ev, 0});
    }
    // most is the time left, capped by c-ares's own next timeout. For example, 1500 ms left gives
    // {1, 500000} µs.
    timeval tv{}, most{left.count() / 1000, (left.count() % 1000) * 1000};
    timeval* wait = ares_timeout(raw, &most, &tv);
    int ms = int(wait->tv_sec * 1000 + wait->tv_usec / 1000);
    // With no socket to wait on, nothing can finish the lookup; the loop ends and the checks below
    // fail it.
    if (fds.empty()) break;
    ::poll(fds.data(), fds.size(), std::max(ms, 1));
    for (auto& f : fds)
      ares_process_fd(raw, (f.revents & (POLLIN | POLLERR | POLLHUP)) ? f.fd : ARES_SOCKET_BAD,
                      (f.revents & POLLOUT) ? f.fd : ARES_SOCKET_BAD);
    if (std::none_of(fds.begin(), fds.end(), [](auto& f) { return f.revents != 0; }))
      ares_process_fd(raw, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // let timeouts run
  }
  // Reports, in order: no answer by the deadline, a failed status, or an answer without any
  // address.
  if (!l.done) return fail("dns: no answer for " + host + " in time");
  if (l.status != ARES_SUCCESS) return fail("dns: " + host + ": " + ares_strerror(l.status));
  if (l.addresses.empty()) return fail("dns: " + host + " has no address");
  return l.addresses;
}

}  // namespace vasp
