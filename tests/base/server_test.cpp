// The one-port server over real sockets: plain HTTP/1.1, TLS with HTTP/1.1 and HTTP/2, streams,
// bodies, the first-byte sniff and its deadline.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "base/server.h"

using namespace vasp;

namespace {

// Counts onGone callbacks from /kept requests; the test compares it with its value before the
// requests.
std::atomic<int> goneCount{0};
std::mutex keptMu;
// Shared pointers from keep() stored here keep the responses alive after their handlers return.
std::vector<std::shared_ptr<response>> keptOnes;  // what a live-stream registry would hold

// wholeBody is larger than the response gathers before sending, with a mark at each end.
std::string wholeBody() {
  // 300 << 10 is 307200 bytes; "start" and "end" mark each end, so a cut at either end shows.
  std::string b(300 << 10, 'w');
  b.replace(0, 5, "start");
  b.replace(b.size() - 3, 3, "end");
  return b;
}

// The lagging upload: the handler reads nothing until the client has given its whole body, the way
// a busy git lags a push, and then tells whether the client got there while it waited.
std::mutex lagMu;
// The upload's read callback signals lagCv, under lagMu, once it has handed curl its last bytes.
std::condition_variable lagCv;
bool bodyGiven = false;

// The test server: reports how each request came, echoes bodies, streams lines.
void testHandler(response& w, request& r) {
  // The body is read up to 64 MiB and a failure answers 413 through fault; the half-close test
  // relies on that for a body cut short. The reply is the size, a colon and up to the first 16
  // bytes.
  if (r.path == "/echo") {
    auto b = r.body(64 << 20);
    if (!b) return fault(w, b.error().text(), 413);
    w.write(std::to_string(b->size()) + ":" + b->substr(0, 16));
    return;
  }
  // The handler waits up to 10 seconds before reading any body. It answers "given" if the client
  // finished sending in that time, or "held back" if the wait ran out, followed by the size read.
  if (r.path == "/lagging") {
    bool given;
    {
      std::unique_lock g(lagMu);
      given = lagCv.wait_for(g, std::chrono::seconds(10), [] { return bodyGiven; });
    }
    auto b = r.body(64 << 20);
    if (!b) return fault(w, b.error().text(), 413);
    w.write(std::string(given ? "given " : "held back ") + std::to_string(b->size()));
    return;
  }
  if (r.path == "/stream") {
    // Three line groups, each flushed, with a pause so the client sees the first before the last.
    for (int i = 0; i < 3; i++) {
      w.write("data: " + std::to_string(i) + "\n\n");
      w.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return;
  }
  if (r.path == "/kept") {
    // keep hands out a shared handle, so the handler can return without ending the response;
    // onGone runs its callback when the client leaves.
    auto k = w.keep();
    {
      std::lock_guard g(keptMu);
      keptOnes.push_back(k);
    }
    r.onGone([] { goneCount++; });
    k->head().set("Content-Type", "text/event-stream");
    k->write(": hello\n\n");
    k->flush();
    return;  // the response stays open with no thread behind it
  }
  if (r.path == "/whole") {
    w.writeWhole(wholeBody());
    return;
  }
  if (r.path == "/big") {
    // 1 << 16 bytes is 64 KiB, and 64 of them make 4 MiB.
    std::string chunk(1 << 16, 'x');
    for (int i = 0; i < 64; i++) w.write(chunk);  // 4 MiB, more than any window
    return;
  }
  // The default answer reports method, unescaped path, protocol number (11 or 20), tls or plain,
  // and the Host header.
  w.head().set("Content-Type", "text/plain");
  w.write(r.method + " " + r.path + " " + std::to_string(r.proto) + (r.tls ? " tls" : " plain") + " " + r.host);
}

// The shared server starts once, on the first call, at a port picked by the system (":0"). serve
// returns the bound address, and a failure throws so every test using it fails.
std::string addr() {
  static std::string a = [] {
    auto got = serve("127.0.0.1:0", testHandler);
    if (!got) throw std::runtime_error(got.error().text());
    return *got;
  }();
  return a;
}

int port() { return std::stoi(addr().substr(addr().rfind(':') + 1)); }

// libcurl calls this write callback with s*n bytes; returning that full count lets the transfer go
// on.
size_t collect(char* p, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, s * n);
  return s * n;
}

struct got {
  long code = 0;
  long version = 0;
  std::string body;
  std::string alpnish;
};

// Peer and host checks are off so the server's own certificate is accepted. A non-empty post makes
// a POST with an explicit size, and head makes curl send HEAD. A curl error is recorded, yet the
// code and version are still read.
got fetch(const std::string& url, long httpVersion, const std::string& post = "", bool head = false) {
  got g;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, httpVersion);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &g.body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  if (head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!post.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)post.size());
  }
  auto rc = curl_easy_perform(c);
  EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &g.code);
  curl_easy_getinfo(c, CURLINFO_HTTP_VERSION, &g.version);
  curl_easy_cleanup(c);
  return g;
}

// Opens a raw TCP connection for hand-made bytes; a failed connect is recorded and the descriptor
// is returned anyway.
int dial() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port());
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  if (connect(fd, (sockaddr*)&sa, sizeof sa) != 0) ADD_FAILURE() << "connect failed";
  return fd;
}

// readAll reads until the peer closes or the deadline passes.
std::string readAll(int fd, int ms) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  for (;;) {
    // The time left is recomputed each round, so ms bounds the whole read, not each poll.
    int left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) or an error (negative) ends the read, and so does a read of 0 bytes below,
    // meaning the peer closed.
    if (poll(&p, 1, left) <= 0) break;
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

std::string base(const char* scheme) { return std::string(scheme) + "://" + addr(); }

}  // namespace

// curl puts the address in the Host header, so every body ends with addr(); "/a%20b" arrives
// unescaped as "/a b".
TEST(server, answersPlainTlsAndHttp2OnOnePort) {
  struct {
    std::string url;
    long want;
    long version;
    std::string says;
  } cases[] = {
      {base("http") + "/a%20b", CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_1_1, "GET /a b 11 plain"},
      {base("https") + "/x", CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_1_1, "GET /x 11 tls"},
      {base("https") + "/x", CURL_HTTP_VERSION_2TLS, CURL_HTTP_VERSION_2_0, "GET /x 20 tls"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto g = fetch(c.url, c.want);
    EXPECT_EQ(g.code, 200);
    EXPECT_EQ(g.version, c.version);
    EXPECT_EQ(g.body, c.says + " " + addr());
  }
}

TEST(server, presentsAFreshCertificateFor127001AndNegotiatesH2First) {
  int fd = dial();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  // The ALPN list is in wire format, each name after its length byte, and sizeof - 1 drops the
  // string's terminator. The client lists http/1.1 first, so getting h2 shows the server's order
  // wins.
  static const unsigned char protos[] = "\x08http/1.1\x02h2";
  SSL_set_alpn_protos(ssl, protos, sizeof protos - 1);
  SSL_set_fd(ssl, fd);
  ASSERT_EQ(SSL_connect(ssl), 1);
  const unsigned char* p = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(ssl, &p, &len);
  EXPECT_EQ(std::string((const char*)p, len), "h2");
  X509* cert = SSL_get1_peer_certificate(ssl);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 0);  // no DNS names
  EXPECT_EQ(X509_check_ca(cert), 0);
  X509_free(cert);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
}

TEST(server, servesTheSniffedByteAsPlainHttp) {
  int fd = dial();
  // Only the first byte goes out, then a pause, then the rest. The server must keep the byte it
  // read to choose plain or TLS as the start of the request.
  ASSERT_EQ(write(fd, "G", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string rest = "ET /one HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, rest.data(), rest.size()), (ssize_t)rest.size());
  auto got = readAll(fd, 5000);
  close(fd);
  EXPECT_NE(got.find("HTTP/1.1 200 OK"), std::string::npos) << got;
  EXPECT_NE(got.find("GET /one 11 plain h"), std::string::npos) << got;
}

// The rejected request gets 400 and a closed connection; a new fetch afterwards shows that serving
// goes on.
TEST(server, malformedRequestGets400AndServingGoesOn) {
  int fd = dial();
  std::string bad = "NOT A REQUEST\r\n\r\n";
  ASSERT_EQ(write(fd, bad.data(), bad.size()), (ssize_t)bad.size());
  auto got = readAll(fd, 5000);  // ends when the server closes
  close(fd);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 400 Bad Request")) << got;
  EXPECT_EQ(fetch(base("http") + "/", CURL_HTTP_VERSION_1_1).code, 200);
}

TEST(server, bodyCutShortByAHalfCloseIsAnsweredAndTheConnectionClosed) {
  int fd = dial();
  // Content-Length promises 10 bytes but only "abc" comes before the half-close. body() fails, and
  // /echo answers 413 within 2 seconds instead of waiting out the silent-connection timeout.
  std::string cut = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc";
  ASSERT_EQ(write(fd, cut.data(), cut.size()), (ssize_t)cut.size());
  shutdown(fd, SHUT_WR);
  auto start = std::chrono::steady_clock::now();
  auto got = readAll(fd, 5000);  // ends when the server closes
  close(fd);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 413")) << got;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(server, failedHandshakeClosesOnlyThatConnection) {
  int fd = dial();
  // A TLS record header followed by garbage.
  std::string junk("\x16\x03\x01\x00\x04\x01\x00\x00\x00", 9);  // an empty ClientHello
  ASSERT_EQ(write(fd, junk.data(), junk.size()), (ssize_t)junk.size());
  auto got = readAll(fd, 5000);
  close(fd);
  // No HTTP text comes back: the failed handshake just closes, and a new h2 fetch shows the
  // listener is unaffected.
  EXPECT_EQ(got.find("HTTP/"), std::string::npos);
  EXPECT_EQ(fetch(base("https") + "/", CURL_HTTP_VERSION_2TLS).code, 200);
}

TEST(server, bodiesArriveWholeOnBothVersions) {
  // A 5 MiB body marked "start"; the echo reply gives its size and first 16 bytes.
  std::string big(5 << 20, 'b');
  big.replace(0, 5, "start");
  for (long v : {CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_2TLS}) {
    SCOPED_TRACE(v);
    auto g = fetch(base(v == CURL_HTTP_VERSION_1_1 ? "http" : "https") + "/echo", v, big);
    EXPECT_EQ(g.body, std::to_string(big.size()) + ":" + big.substr(0, 16));
  }
}

// A streamed body of a few MiB (a git push: no length given) goes out whole while its handler has not
// read yet: the client is never left waiting on flow control with its last bytes in hand, where
// libcurl 7.88 asks for body past its end and git blocks in that read for good.
TEST(server, streamedUploadOfAFewMiBIsNotHeldBackWhileItsHandlerLags) {
  struct upload {
    std::string data;
    size_t at = 0;
    bool ended = false;
    int pastEnd = 0;  // reads asked for after the body ended
  };
  // The callback copies up to s*n bytes from `at`. The first time nothing remains, it marks the
  // body ended, wakes the lagging handler and returns 0 to end the upload. Any later call counts
  // in pastEnd, which must stay 0.
  auto give = [](char* p, size_t s, size_t n, void* u) -> size_t {
    auto* up = static_cast<upload*>(u);
    if (up->ended) {
      up->pastEnd++;
      return 0;
    }
    size_t k = std::min(s * n, up->data.size() - up->at);
    std::memcpy(p, up->data.data() + up->at, k);
    up->at += k;
    if (k == 0) {
      up->ended = true;
      std::lock_guard g(lagMu);
      bodyGiven = true;
      lagCv.notify_all();
    }
    return k;
  };
  // Just past a multiple of the old stream window, so the end fell on a window edge.
  upload up{std::string((3 << 20) + 1400, 'p')};
  {
    // bodyGiven is global and read by a server thread, so it is reset under the lock before the
    // request.
    std::lock_guard g(lagMu);
    bodyGiven = false;
  }
  std::string body;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, (base("https") + "/lagging").c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  // POST with a read callback and no size set sends a body of unknown length; the bare "Expect:"
  // header keeps curl from adding that header.
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(give));
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_slist* head = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, head);
  auto rc = curl_easy_perform(c);
  long version = 0;
  curl_easy_getinfo(c, CURLINFO_HTTP_VERSION, &version);
  curl_slist_free_all(head);
  curl_easy_cleanup(c);
  EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  EXPECT_EQ(version, CURL_HTTP_VERSION_2_0);
  // "given" shows every byte reached the server before the handler read any, and the size shows
  // none was lost.
  EXPECT_EQ(body, "given " + std::to_string(up.data.size()));
  EXPECT_EQ(up.pastEnd, 0);
}

TEST(server, largeAndStreamedAnswersArriveWholeOnBothVersions) {
  for (long v : {CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_2TLS}) {
    SCOPED_TRACE(v);
    auto scheme = v == CURL_HTTP_VERSION_1_1 ? "http" : "https";
    // 4u << 20 is 4194304 bytes, the 64 chunks that /big writes.
    EXPECT_EQ(fetch(base(scheme) + "/big", v).body.size(), 4u << 20);
    EXPECT_EQ(fetch(base(scheme) + "/stream", v).body, "data: 0\n\ndata: 1\n\ndata: 2\n\n");
  }
}

TEST(server, wholeAnswersGoOutWithTheirLength) {
  for (long v : {CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_2TLS}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(fetch(base(v == CURL_HTTP_VERSION_1_1 ? "http" : "https") + "/whole", v).body, wholeBody());
  }
  // Over HTTP/1.1 the length is known up front, so no chunks; a HEAD answer has no body, so the
  // pipelined GET's answer follows its headers at once.
  int fd = dial();
  // Three pipelined requests share one connection: GET /whole, HEAD /whole, then GET /y, which
  // closes it. head is cut at the first blank line, and the body must follow directly.
  std::string req = "GET /whole HTTP/1.1\r\nHost: h\r\n\r\nHEAD /whole HTTP/1.1\r\nHost: h\r\n\r\n"
                    "GET /y HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, req.data(), req.size()), (ssize_t)req.size());
  auto got = readAll(fd, 5000);
  close(fd);
  std::string head = got.substr(0, got.find("\r\n\r\n") + 4);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(wholeBody().size()) + "\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
  ASSERT_EQ(got.substr(head.size(), wholeBody().size()), wholeBody());
  std::string rest = got.substr(head.size() + wholeBody().size());
  EXPECT_TRUE(rest.starts_with("HTTP/1.1 200 OK")) << rest.substr(0, 200);
  // Searching from 1 skips the HEAD answer's status line at 0, so third lands on the answer to GET
  // /y.
  auto third = rest.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(third, std::string::npos) << rest;
  // Only wholeBody holds "start", so its absence in rest means the HEAD answer carried no body.
  EXPECT_EQ(rest.find("start"), std::string::npos) << "the HEAD answer carried a body";
  EXPECT_NE(rest.find("GET /y 11 plain h", third), std::string::npos) << rest;
}

TEST(server, streamIsChunkedAndFlushedPerLineGroup) {
  int fd = dial();
  std::string req = "GET /stream HTTP/1.1\r\nHost: h\r\n\r\n";
  ASSERT_EQ(write(fd, req.data(), req.size()), (ssize_t)req.size());
  // 40ms falls inside the handler's first 50ms pause, so only "data: 0" should have arrived; with
  // no length known the answer is chunked.
  auto first = readAll(fd, 40);  // well before the handler ends
  EXPECT_NE(first.find("Transfer-Encoding: chunked"), std::string::npos) << first;
  EXPECT_NE(first.find("data: 0"), std::string::npos) << first;
  EXPECT_EQ(first.find("data: 2"), std::string::npos) << first;
  auto rest = readAll(fd, 1000);
  // "0\r\n\r\n" is the last chunk, sent once the handler returns.
  EXPECT_NE(rest.find("0\r\n\r\n"), std::string::npos) << rest;
  close(fd);
}

TEST(server, keptResponseStaysOpenAndNoticesTheClientLeaving) {
  int before = goneCount;
  // The client leaves once over plain HTTP/1.1 by closing the raw socket, and once over h2 when
  // curl's timeout ends the stream. Each departure should run one onGone callback, so goneCount
  // rises by 2.
  for (const char* mode : {"plain", "h2"}) {
    SCOPED_TRACE(mode);
    int fd = dial();
    if (std::string(mode) == "plain") {
      std::string req = "GET /kept HTTP/1.1\r\nHost: h\r\n\r\n";
      ASSERT_EQ(write(fd, req.data(), req.size()), (ssize_t)req.size());
      auto got = readAll(fd, 300);
      EXPECT_NE(got.find(": hello"), std::string::npos) << got;
      close(fd);
    } else {
      // The raw socket sent no request, so closing it adds no onGone call.
      close(fd);
      // curl with a short timeout: the stream never ends by itself, so curl gives up and leaves.
      CURL* c = curl_easy_init();
      std::string body;
      curl_easy_setopt(c, CURLOPT_URL, (base("https") + "/kept").c_str());
      curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 500L);
      // /kept never ends, so only the 500ms timeout stops curl, after ": hello" has arrived.
      EXPECT_EQ(curl_easy_perform(c), CURLE_OPERATION_TIMEDOUT);
      curl_easy_cleanup(c);
      EXPECT_EQ(body, ": hello\n\n");
    }
  }
  // onGone may run later on a server thread, so the count is polled for up to 5 seconds.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (goneCount < before + 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(goneCount, before + 2);
}

TEST(server, headAnswersHeadersOnly) {
  int fd = dial();
  std::string req = "HEAD /x HTTP/1.1\r\nHost: h\r\n\r\nGET /y HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, req.data(), req.size()), (ssize_t)req.size());
  auto got = readAll(fd, 5000);
  close(fd);
  // The HEAD answer carries no body, so the pipelined GET's answer follows its headers at once.
  auto second = got.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos) << got;
  // "HEAD /x" would appear only in the default handler's body, so its absence shows none was sent.
  EXPECT_EQ(got.find("HEAD /x"), std::string::npos) << got;
  EXPECT_NE(got.find("GET /y 11 plain h", second), std::string::npos) << got;
}

// A connection that sends nothing gets no bytes and is closed after about ten seconds of waiting
// for its first byte; the 9.5 to 14 second bounds allow for scheduling.
TEST(server, silentConnectionIsClosedAfterTenSeconds) {
  int fd = dial();
  auto t0 = std::chrono::steady_clock::now();
  auto got = readAll(fd, 15000);
  auto waited = std::chrono::steady_clock::now() - t0;
  close(fd);
  EXPECT_EQ(got, "");
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::milliseconds(14000));
}

TEST(server, quickRequestsAreAnsweredOnTheConnectionThreadAlike) {
  // A second server on its own port, started once; its third argument picks /x and /big to answer
  // on the connection's own thread.
  static std::string quickAddr = [] {
    auto got = serve("127.0.0.1:0", testHandler, [](const request& r) { return r.path == "/x" || r.path == "/big"; });
    if (!got) throw std::runtime_error(got.error().text());
    return *got;
  }();
  for (long v : {CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_2TLS}) {
    SCOPED_TRACE(v);
    auto scheme = std::string(v == CURL_HTTP_VERSION_1_1 ? "http" : "https");
    auto g = fetch(scheme + "://" + quickAddr + "/x", v);
    EXPECT_EQ(g.body, "GET /x " + std::string(v == CURL_HTTP_VERSION_1_1 ? "11 plain " : "20 tls ") + quickAddr);
    EXPECT_EQ(fetch(scheme + "://" + quickAddr + "/big", v).body.size(), 4u << 20);
    // /echo is not picked, so it goes the other way, and all three answers must match what the
    // shared server gives.
    EXPECT_EQ(fetch(scheme + "://" + quickAddr + "/echo", v, "abc").body, "3:abc");
  }
}
