// The one-port server: a TCP listener whose connections are sniffed by their first byte and served
// as plain HTTP/1.1, or as TLS with HTTP/2 or HTTP/1.1 as the client negotiates.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/http.h"

struct ssl_ctx_st;

namespace vasp {

// limits bound what one client may hold of the server: time, threads and bytes.
struct limits {
  // header: a TLS handshake, and a request's header block from its first byte, must be done within it.
  std::chrono::milliseconds header{10'000};
  // body: the longest a request body may stall between two pieces.
  std::chrono::milliseconds body{30'000};
  // send: the longest a client may leave a write of ours untaken before it is dropped.
  std::chrono::milliseconds send{60'000};
  // idle: a kept-alive HTTP/1.1 connection waits this long for its next request, an HTTP/2
  // connection this long without a request in progress.
  std::chrono::milliseconds idle{120'000};
  // handlers: handler threads at once (each may wait on a body, the disk or git); waiting: requests
  // that may queue for one of them. A request past both is answered 503.
  int handlers = 128;
  size_t waiting = 1024;
  // maxBody: the largest request body; a larger one is answered 413 before it is read.
  uint64_t maxBody = uint64_t(16) << 30;
};

// serve listens on addr ("127.0.0.1:7333", port 0 picks a free one) and answers every request with h
// on background threads for the life of the process. It returns the bound address ("127.0.0.1:40123")
// or the listen error. A fresh self-signed certificate is made for TLS.
//
// quick, when given, picks requests that may be answered right on a connection thread, saving the
// hand-over to a handler thread: only requests whose handlers neither block nor read a body
// (memory-held files, say). Requests with a body always go to a handler thread.
//
// lim bounds each client (see limits); the defaults suit the local port.
result<std::string> serve(const std::string& addr, handler h, std::function<bool(const request&)> quick = nullptr,
                          limits lim = {});

// serveWith is serve presenting the TLS context tls (from tlsServerContext or tlsContextFromFiles),
// whose one reference it takes over, whatever the outcome.
result<std::string> serveWith(const std::string& addr, handler h, std::function<bool(const request&)> quick,
                              ssl_ctx_st* tls, limits lim = {});

}  // namespace vasp
