// The handler every request to the local port passes through.
#pragma once

#include "base/http.h"

namespace vasp {

// serveMachine answers one request to the local port: a request whose Host is not this port's own
// loopback address is refused with 421 "not yours", one whose Origin names another site with 403
// "not yours"; the rest is answered by the web client's handler (serveClient).
void serveMachine(response& w, request& r);

// quickOnMachine picks the requests serveMachine answers without blocking (the client's own files,
// read from memory or the page cache, and the edits stream, which waits on timers), so the server may
// answer them on its connection threads.
bool quickOnMachine(const request& r);

// ownHost is true when the request's Host names this server's own port by a loopback name:
// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT".
bool ownHost(const request& r);

// sameOrigin is true when the request carries no Origin (or an empty one), or one naming exactly the
// scheme and Host the request came in on.
bool sameOrigin(const request& r);

}  // namespace vasp
