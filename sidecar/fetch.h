// Outgoing HTTP requests of the command-line client, whose answers stream to the caller as they arrive
// (an event stream never ends by itself).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vasp {

// outgoing is one request. A body is sent with every method but GET and HEAD, and with GET too when
// it is not empty.
struct outgoing {
  std::string method = "GET";
  std::string url{};
  std::vector<std::pair<std::string, std::string>> head{};
  std::string body{};
};

// answer is what is known of an answer once its body has passed: the status code and the status
// line without the protocol ("404 Not Found").
struct answer {
  int status = 0;
  std::string line;
  std::string woven{};  // the answer's Woven header: "clash" when a write kept both sides of one stretch
};

// unreachable is the one error for a request that found no server or lost it midway, told apart from
// a request that could not be formed (a bad address) by identity.
const error& unreachable();

// notPassedOn is the one error for a transfer stopped because its answer could not be passed on.
const error& notPassedOn();

// fetch sends o with no time limit, following redirects, and passes each piece of the final answer's
// body to piece together with the answer's status, as it arrives. piece returning false stops the
// transfer with notPassedOn(). Loopback addresses never go
// through a proxy. Safe to call from one thread at a time per request; this takes no locks.
result<answer> fetch(const outgoing& o, const std::function<bool(int status, std::string_view piece)>& piece);

// escapeTarget makes the path and query a person typed valid in a URL: bytes a URL cannot carry (spaces,
// "#", controls, non-ASCII) and a "%" that starts no escape are %-escaped; the first "?" still starts
// the query, and escapes already written stay as they are.
std::string escapeTarget(std::string_view typed);

}  // namespace vasp
