// The server against hostile and careless clients over raw sockets: request smuggling, header sizes,
// every deadline, the bound on handler threads, and HTTP/2 frames curl would never send.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/server.h"

using namespace vasp;
using namespace std::chrono_literals;

namespace {

// echo answers a body's size and its first bytes; anything else, the method and path.
void echo(response& w, request& r) {
  if (r.path == "/echo") {
    auto b = r.body(64 << 20);
    if (!b) return fault(w, b.error().text(), 400);
    w.write(std::to_string(b->size()) + ":" + b->substr(0, 16));
    return;
  }
  if (r.path == "/big") {
    std::string chunk(1 << 16, 'x');
    for (int i = 0; i < 512 && w.write(chunk); i++) {  // 32 MiB, more than any socket holds
    }
    return;
  }
  w.write(r.method + " " + r.path);
}

int portOf(const std::string& addr) { return std::stoi(addr.substr(addr.rfind(':') + 1)); }

// quick is a server whose every deadline is short, so that the tests wait on them briefly.
int quickPort() {
  static int port = [] {
    limits lim;
    lim.header = lim.body = lim.idle = lim.send = 400ms;
    auto got = serve("127.0.0.1:0", echo, nullptr, lim);
    if (!got) throw std::runtime_error(got.error().text());
    return portOf(*got);
  }();
  return port;
}

int dial(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  if (connect(fd, (sockaddr*)&sa, sizeof sa) != 0) ADD_FAILURE() << "connect failed";
  return fd;
}

void put(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// readAll reads until the peer closes (closed is then true) or the deadline passes.
std::string readAll(int fd, std::chrono::milliseconds limit, bool* closed = nullptr) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + limit;
  char buf[16384];
  if (closed) *closed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) break;
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, size_t(n));
  }
  return out;
}

// exchange sends raw bytes on a fresh connection and reads until the server closes it.
std::string exchangeRaw(int port, const std::string& bytes) {
  int fd = dial(port);
  put(fd, bytes);
  auto got = readAll(fd, 5s);
  close(fd);
  return got;
}

int statusOf(const std::string& answer) { return answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0; }

TEST(strictHttp1, transferEncodingsOtherThanChunkedAloneAreRefusedAndNothingIsSmuggled) {
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";
  struct {
    std::string te;
    bool ok;
  } cases[] = {
      {"Transfer-Encoding: gzip\r\n", false},
      {"Transfer-Encoding: xchunked\r\n", false},
      {"Transfer-Encoding: chunked, identity\r\n", false},
      {"Transfer-Encoding: identity, chunked\r\n", false},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", false},
      {"Transfer-Encoding: chunked\r\nContent-Length: 8\r\n", false},
      {"Transfer-Encoding: Chunked\r\n", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.te);
    auto got = exchangeRaw(quickPort(), "POST /echo HTTP/1.1\r\nHost: h\r\n" + c.te + "\r\n3\r\nabc\r\n0\r\n\r\n" + smuggled);
    EXPECT_EQ(statusOf(got), c.ok ? 200 : 400) << got;
    if (c.ok) EXPECT_NE(got.find("3:abc"), std::string::npos) << got;
    else EXPECT_EQ(got.find("/smuggled"), std::string::npos) << got;
  }
  auto old = exchangeRaw(quickPort(), "POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
  EXPECT_EQ(statusOf(old), 400) << old;
}

TEST(strictHttp1, headerBlocksUpTo64KiBAreReadAndHostMustBeOneHost) {
  struct {
    std::string name, head;
    int want;
  } cases[] = {
      {"5 KB cookie", "Host: h\r\nCookie: " + std::string(5000, 'c') + "\r\n", 200},
      {"60 KB cookie", "Host: h\r\nCookie: " + std::string(60000, 'c') + "\r\n", 200},
      {"70 KB cookie", "Host: h\r\nCookie: " + std::string(70000, 'c') + "\r\n", 431},
      {"two Hosts", "Host: h\r\nHost: h\r\n", 400},
      {"no Host", "", 400},
      {"folded Host", "Host: 127.0.0.1:\r\n 80\r\n", 400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = exchangeRaw(quickPort(), "GET /x HTTP/1.1\r\n" + c.head + "Connection: close\r\n\r\n");
    EXPECT_EQ(statusOf(got), c.want) << got.substr(0, 200);
  }
  auto nul = exchangeRaw(quickPort(), "GET /a%00b HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(statusOf(nul), 400) << nul;
}

// A small TLS client over a connected socket, offering alpn.
struct tlsClient {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  int fd;
  tlsClient(int port, const std::string& alpn) : fd(dial(port)) {
    ssl = SSL_new(ctx);
    SSL_set_alpn_protos(ssl, (const unsigned char*)alpn.data(), unsigned(alpn.size()));
    SSL_set_fd(ssl, fd);
    EXPECT_EQ(SSL_connect(ssl), 1);
  }
  ~tlsClient() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
  }
  void write(const std::string& b) { EXPECT_EQ(SSL_write(ssl, b.data(), int(b.size())), int(b.size())); }
  // read reads what arrives within limit; closed tells whether the server ended the connection.
  std::string read(std::chrono::milliseconds limit, bool* closed) {
    std::string out;
    *closed = false;
    auto until = std::chrono::steady_clock::now() + limit;
    char buf[16384];
    while (std::chrono::steady_clock::now() < until) {
      if (SSL_pending(ssl) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, std::max(1, int(left.count()))) <= 0) continue;
      }
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) {
        *closed = true;
        break;
      }
      out.append(buf, size_t(n));
    }
    return out;
  }
};

// frame is one HTTP/2 frame's bytes.
std::string frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
  std::string f;
  f += char(payload.size() >> 16), f += char(payload.size() >> 8), f += char(payload.size());
  f += char(type), f += char(flags);
  f += char(stream >> 24), f += char(stream >> 16), f += char(stream >> 8), f += char(stream);
  return f + payload;
}

const std::string preface = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + frame(4, 0, 0, "");
// GET / over https to "h": three entries of the HPACK static table and :authority by its index.
const std::string getRoot = "\x82\x84\x87\x01\x01h";

struct seen {
  uint8_t type;
  uint32_t stream;
  std::string payload;
};

std::vector<seen> frames(const std::string& bytes) {
  std::vector<seen> out;
  for (size_t at = 0; at + 9 <= bytes.size();) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
    uint32_t len = b(0) << 16 | b(1) << 8 | b(2);
    if (at + 9 + len > bytes.size()) break;
    out.push_back({uint8_t(b(3)), (b(5) << 24 | b(6) << 16 | b(7) << 8 | b(8)) & 0x7fffffff, bytes.substr(at + 9, len)});
    at += 9 + len;
  }
  return out;
}

// reads reads frames until want holds of one of them, the connection ends, or 5 seconds pass.
template <class F>
std::vector<seen> readUntil(tlsClient& c, F want) {
  std::string bytes;
  auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    bool closed;
    bytes += c.read(100ms, &closed);
    auto got = frames(bytes);
    for (auto& f : got)
      if (want(f)) return got;
    if (closed) return got;
  }
  return frames(bytes);
}

TEST(strictHttp2, aHeaderListPastTheLimitResetsItsStreamAndTheConnectionGoesOn) {
  tlsClient c(quickPort(), std::string("\x02h2", 3));
  // One 4,000-byte field enters the decoder's table; a hundred one-byte references to it decode to
  // 400 KB from 4 KB on the wire.
  std::string block = getRoot + "\x40\x03x-a\x7f\xa1\x1e" + std::string(4000, 'v') + std::string(100, '\xbe');
  c.write(preface + frame(1, 0x5, 1, block) + frame(1, 0x5, 3, getRoot));
  auto got = readUntil(c, [](const seen& f) { return f.type == 1 && f.stream == 3; });
  bool reset = false, second = false, firstAnswered = false;
  for (auto& f : got) {
    if (f.type == 3 && f.stream == 1) reset = true;
    if (f.type == 1 && f.stream == 1) firstAnswered = true;
    if (f.type == 1 && f.stream == 3) second = true;
  }
  EXPECT_TRUE(reset);
  EXPECT_FALSE(firstAnswered);
  EXPECT_TRUE(second);
}

TEST(strictHttp2, headersBelowAnOpenedStreamAreAConnectionError) {
  tlsClient c(quickPort(), std::string("\x02h2", 3));
  c.write(preface + frame(1, 0x5, 5, getRoot) + frame(1, 0x5, 3, getRoot));
  auto got = readUntil(c, [](const seen& f) { return f.type == 7; });
  bool goaway = false;
  for (auto& f : got)
    if (f.type == 7 && f.payload.size() >= 8) goaway = f.payload[7] == 1;  // PROTOCOL_ERROR
  EXPECT_TRUE(goaway);
}

// open tells whether the server still holds fd open after waiting up to limit for it to close.
bool stillOpen(int fd, std::chrono::milliseconds limit) {
  bool closed;
  readAll(fd, limit, &closed);
  return !closed;
}

TEST(deadlines, everyStalledConnectionIsClosed) {
  struct {
    std::string name, bytes;
  } cases[] = {
      {"a partial request line", "GET /x HT"},
      {"half a header block", "GET /x HTTP/1.1\r\nHost: h\r\n"},
      {"a pending body", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc"},
      {"a pending chunked body", "POST /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"},
      {"a lone TLS record byte", "\x16"},
      {"an idle keep-alive connection", "GET /x HTTP/1.1\r\nHost: h\r\n\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = dial(quickPort());
    put(fd, c.bytes);
    EXPECT_FALSE(stillOpen(fd, 5s));
    close(fd);
  }
  for (std::string alpn : {std::string("\x08http/1.1", 9), std::string("\x02h2", 3)}) {
    SCOPED_TRACE(alpn);
    tlsClient c(quickPort(), alpn);
    if (alpn.size() == 3) c.write(preface);
    bool closed;
    c.read(5s, &closed);
    EXPECT_TRUE(closed);
  }
}

// closedUnread waits, reading nothing, until the server has closed its end of fd.
bool closedUnread(int fd, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    tcp_info info{};
    socklen_t len = sizeof info;
    getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len);
    if (info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(deadlines, aClientThatStopsTakingAnAnswerIsDropped) {
  int fd = dial(quickPort());
  put(fd, "GET /big HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(closedUnread(fd, 10s)) << "HTTP/1.1";
  close(fd);

  tlsClient c(quickPort(), std::string("\x02h2", 3));
  // Windows as wide as they go, so that only the socket holds the answer back.
  std::string wide = frame(4, 0, 0, std::string("\x00\x04\x7f\xff\xff\xff", 6)) + frame(8, 0, 0, "\x7f\xff\x00\x00");
  c.write("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + wide + frame(1, 0x5, 1, std::string("\x82\x87\x01\x01h\x04\x04/big", 12)));
  EXPECT_TRUE(closedUnread(c.fd, 10s)) << "HTTP/2";
}

TEST(deadlines, aSlowButSteadyBodyIsRead) {
  int fd = dial(quickPort());
  put(fd, "POST /echo HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: 6\r\n\r\n");
  for (const char* piece : {"ab", "cd", "ef"}) {
    std::this_thread::sleep_for(200ms);  // under the 400 ms body limit each time
    put(fd, piece);
  }
  auto got = readAll(fd, 5s);
  close(fd);
  EXPECT_NE(got.find("6:abcdef"), std::string::npos) << got;
}

int threads() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return 0;
}

TEST(handlerPool, slowBodiesStayWithinTheBoundAndThe503sAfterItServeOn) {
  limits lim;
  lim.handlers = 4;
  lim.waiting = 0;
  auto addr = serve("127.0.0.1:0", echo, nullptr, lim);
  ASSERT_TRUE(addr);
  int port = portOf(*addr);
  int before = threads();
  std::vector<int> slow;
  for (int i = 0; i < 40; i++) {
    slow.push_back(dial(port));
    put(slow.back(), "POST /echo HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: 10\r\n\r\n");
  }
  // Four wait on their bodies on the four threads; the others are answered 503 at once.
  std::vector<std::string> got(slow.size());
  std::vector<bool> ended(slow.size(), false);
  auto until = std::chrono::steady_clock::now() + 10s;
  int busy = 0;
  while (busy < 36 && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> ps;
    for (int fd : slow) ps.push_back({fd, POLLIN, 0});
    if (poll(ps.data(), ps.size(), 100) <= 0) continue;
    for (size_t i = 0; i < slow.size(); i++) {
      if (ended[i] || !(ps[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      auto n = ::read(slow[i], buf, sizeof buf);
      if (n > 0) got[i].append(buf, size_t(n));
      else ended[i] = true;
      if (ended[i] && statusOf(got[i]) == 503) busy++;
    }
  }
  EXPECT_EQ(busy, 36);
  EXPECT_LE(threads() - before, 4);
  std::vector<int> waiting;
  for (size_t i = 0; i < slow.size(); i++)
    if (got[i].empty() && !ended[i]) waiting.push_back(slow[i]);
  ASSERT_EQ(waiting.size(), 4u);
  for (int fd : waiting) put(fd, "0123456789");
  for (int fd : waiting) EXPECT_NE(readAll(fd, 5s).find("10:0123456789"), std::string::npos);
  for (int fd : slow) close(fd);
  auto after = exchangeRaw(port, "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusOf(after), 200) << after;
}

}  // namespace

namespace {

// capture runs f with standard error going to a file, and gives what was written there.
template <class F>
std::string capture(F f) {
  char path[] = "/tmp/stderrXXXXXX";
  int file = mkstemp(path);
  fflush(stderr);
  int saved = dup(2);
  dup2(file, 2);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  return text;
}

}  // namespace

TEST(quietTls, aScanOfFailedHandshakesWritesAtMostOneLine) {
  auto text = capture([] {
    for (int i = 0; i < 20; i++) {
      int fd = dial(quickPort());
      put(fd, std::string("\x16\x03\x01\x00\x04\x01\x00\x00\x00", 9));  // an empty ClientHello
      EXPECT_FALSE(stillOpen(fd, 5s));
      close(fd);
    }
  });
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("TLS handshake error", at)) != std::string::npos; at++) lines++;
  EXPECT_LE(lines, 1u) << text;
}

// Held back: since the relays' libcurl multi calls were added to the program, the late client hangs
// in about a third of runs of this binary and the cause is not found yet (it does not happen under
// strace). Enable it again with the fix.
TEST(descriptors, DISABLED_aClientPastTheDescriptorLimitIsClosedAtOnceNotLeftHanging) {
  (void)quickPort();  // the server is up before the table fills
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  // Sockets made now, before the table is full, to connect once it is.
  std::vector<int> late;
  for (int i = 0; i < 4; i++) late.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  size_t open = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, open++;
  rlimit low = old;
  low.rlim_cur = open + 60;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Fill the table: every connection costs this process two descriptors, ours and the server's.
  std::vector<int> held;
  for (int i = 0; i < 60; i++) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(quickPort()));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (connect(fd, (sockaddr*)&sa, sizeof sa) != 0) {
      close(fd);
      break;
    }
    held.push_back(fd);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(quickPort()));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  int fd = late.back();
  late.pop_back();
  ASSERT_EQ(connect(fd, (sockaddr*)&sa, sizeof sa), 0);
  put(fd, "GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
  bool closed;
  // A client the server never takes stays in the backlog for good; a busy machine may take a few
  // seconds to get to it, so the wait is generous but finite.
  auto got = readAll(fd, 8s, &closed);
  EXPECT_TRUE(closed || statusOf(got) == 200) << "a client past the limit hangs";
  close(fd);
  for (int h : held) close(h);
  for (int l : late) close(l);
  setrlimit(RLIMIT_NOFILE, &old);
  auto after = exchangeRaw(quickPort(), "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusOf(after), 200) << after;
}
