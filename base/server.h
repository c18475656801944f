// The one-port server: a TCP listener whose connections are sniffed by their first byte and served
// as plain HTTP/1.1, or as TLS with HTTP/2 or HTTP/1.1 as the client negotiates.
#pragma once

#include <string>

#include "base/error.h"
#include "base/http.h"

struct ssl_ctx_st;

namespace vasp {

// serve listens on addr ("127.0.0.1:7333", port 0 picks a free one) and answers every request with h
// on background threads for the life of the process. It returns the bound address ("127.0.0.1:40123")
// or the listen error. A fresh self-signed certificate is made for TLS.
//
// quick, when given, picks requests that may be answered right on a connection thread, saving the
// hand-over to a handler thread: only requests whose handlers neither block nor read a body
// (memory-held files, say). Requests with a body always go to a handler thread.
result<std::string> serve(const std::string& addr, handler h, std::function<bool(const request&)> quick = nullptr);

// serveWith is serve presenting the TLS context tls (from tlsServerContext or tlsContextFromFiles),
// whose one reference it takes over, whatever the outcome.
result<std::string> serveWith(const std::string& addr, handler h, std::function<bool(const request&)> quick,
                              ssl_ctx_st* tls);

}  // namespace vasp
