// The cloud proxy: requests for places that are not on this machine, and every other /api/ request,
// go on to the cloud server and its answer comes back as it arrives.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "base/http.h"

namespace vasp {

// cloudBase is the cloud server's base URL without a trailing "/", from the QUORBEL_CLOUD setting;
// "" when none is set, and then every proxied request answers 502.
std::string cloudBase();

// proxyOptions change one forwarded request: body replaces the request's own body (one already read),
// cancel, once true, ends the forwarding within about a second, path (escaped, from "/") replaces the
// request's path, and token, when not empty, is sent as the bearer token instead of the caller's.
struct proxyOptions {
  std::optional<std::string> body;
  const std::atomic<bool>* cancel = nullptr;
  std::optional<std::string> path;
  std::string token;
};

// cloudProxy forwards r to the cloud: the request path follows the base URL's path, the query is kept,
// Host names the cloud. The answer's Access-Control-* headers are dropped and each piece of its body
// is flushed to the client at once, so event streams pass through live. A cloud that cannot be reached
// answers 502 with an empty body. This cannot fail.
void cloudProxy(response& w, request& r, const proxyOptions& o = {});

}  // namespace vasp
