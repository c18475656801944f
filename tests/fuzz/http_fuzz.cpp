// Fuzzes the HTTP request path through the real server: one listener on a loopback port for the whole
// run, and each input written as it is to a fresh TCP connection, which is then half-closed and read until
// the server closes it. The server must answer in HTTP/1.x (inputs starting with 0x16 go to TLS instead) and
// must let go of every connection once the client has nothing more to say.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/server.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace vasp;
using clock_ = std::chrono::steady_clock;

// The handler touches each way a response can go out: a read body echoed, chunks flushed one by one, a body
// too large to gather, a kept response, and a plain answer that leaves the body unread.
void answer(response& w, request& r) {
  if (r.path == "/echo") {
    auto body = r.body(1 << 20);
    if (!body) return fault(w, body.error().text(), 413);
    w.head().set("Content-Type", "application/octet-stream");
    w.write(*body);
  } else if (r.path == "/chunks") {
    for (int i = 0; i < 3; i++) {
      w.write("chunk " + std::to_string(i) + "\n");
      w.flush();
    }
  } else if (r.path == "/big") {
    w.write(std::string(200 << 10, 'x'));
  } else if (r.path == "/kept") {
    auto kept = w.keep();
    kept->write("kept\n");
    kept->end();
  } else if (r.path.starts_with("/status/")) {
    int code = std::atoi(r.path.c_str() + 8);
    fault(w, "status", code >= 200 && code <= 599 ? code : 500);
  } else {
    w.write(r.method + " " + r.path + " " + r.query + " " + r.head.get("Host") + "\n");
  }
}

int port() {
  static int p = [] {
    auto addr = serve("127.0.0.1:0", answer, [](const request& r) { return r.path.starts_with("/q"); });
    FUZZ_CHECK(addr.has_value(), "serve: %s", addr ? "" : addr.error().text().c_str());
    return std::atoi(addr->c_str() + addr->rfind(':') + 1);
  }();
  return p;
}

// exchangeBytes sends data on a new connection, half-closes it and gathers the answer until the server
// closes; false when the deadline passed first.
bool exchangeBytes(std::string_view data, std::string& got) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0, "socket failed");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port()));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FUZZ_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0, "connect failed");
  // The server may answer and close before reading everything (a bad request), so stop writing then.
  for (size_t at = 0; at < data.size();) {
    ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += size_t(n);
  }
  shutdown(fd, SHUT_WR);
  auto deadline = clock_::now() + std::chrono::seconds(5);
  bool closed = false;
  char buf[16384];
  while (!closed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) closed = true;
    else got.append(buf, size_t(n));
  }
  close(fd);
  return closed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  std::string got;
  bool closed = exchangeBytes(data, got);
  FUZZ_CHECK(closed, "the server kept a half-closed connection open for 5 s after %zu bytes (%zu answered)", size,
             got.size());
  if (!got.empty() && !data.starts_with('\x16'))
    FUZZ_CHECK(got.starts_with("HTTP/1.1 ") || got.starts_with("HTTP/1.0 "), "an answer that is not HTTP/1.x: %.40s",
               got.c_str());
  return 0;
}
