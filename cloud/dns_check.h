// Looking a domain's addresses up in DNS with c-ares, at one resolver, within a time limit.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vasp {

// addressesOf is name's IPv4 and IPv6 addresses (as inet_ntop writes them) from DNS alone (no hosts
// file), asking resolver ("IP" or "IP:PORT", "[IPv6]:PORT"; "" for the system's configuration) and
// giving up after limit. A name with no addresses, a resolver that does not answer in time or
// cannot be used is an error.
result<std::vector<std::string>> addressesOf(std::string_view name, std::string_view resolver,
                                             std::chrono::milliseconds limit);

// sameAddress tells whether two address texts name the same IP address (so "::1" and
// "0:0:0:0:0:0:0:1" are one); texts that are no address never match.
bool sameAddress(std::string_view a, std::string_view b);

}  // namespace vasp
