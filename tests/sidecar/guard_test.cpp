// The real quorbel against hostile and heavy requests: names it is not known by (DNS rebinding), other
// origins, malformed header blocks, and methods every GET route must also answer.
#include <fstream>

#include "tests/sidecar/place_fixture.h"

using namespace place;

namespace {

std::string own(int port) { return "127.0.0.1:" + std::to_string(port); }

// raw sends bytes as they are over a fresh connection and reads the answer's status; 0 when none came.
int raw(int port, const std::string& bytes) {
  int s = dial(port);
  if (s < 0) return 0;
  send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  auto r = readReply(s);
  return r ? r->status : 0;
}

class hostCheck : public ::testing::TestWithParam<proto> {};

TEST_P(hostCheck, onlyTheLoopbackNamesOfItsOwnPortAreServed) {
  int port = shared().port;
  std::string p = std::to_string(port);
  std::string scheme = GetParam() == h2 ? "https://" : "http://";
  struct {
    std::string head;
    int want;
  } cases[] = {
      {"", 200},
      {"Host: localhost:" + p, 200},
      {"Host: [::1]:" + p, 200},
      {"Host: 127.0.0.1:" + p + "\nOrigin: " + scheme + "127.0.0.1:" + p, 200},
      {"Host: evil.example:" + p, 421},
      {"Host: evil.example:" + p + "\nOrigin: http://evil.example:" + p, 421},
      {"Host: 127.0.0.1", 421},
      {"Host: 127.0.0.1:1" + p, 421},
      {"Host: localhost.evil.example:" + p, 421},
      {"Host: 127.0.0.1:" + p + "\nOrigin: http://evil.example", 403},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(fetch(port, GetParam(), "GET", "/robots.txt", c.head).status, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(both, hostCheck, ::testing::Values(h1, h2), protoName);

TEST(hostCheck, aRebindingPageCannotOpenOrReadAFolder) {
  folder f({{"secret.txt", "the secret\n"}});
  int port = shared().port;
  std::string evil = "Host: evil.example:" + std::to_string(port) + "\nOrigin: http://evil.example:" + std::to_string(port);
  auto opened = fetch(port, h1, "POST", "/open", evil, f.dir.string());
  EXPECT_EQ(opened.status, 421);
  EXPECT_EQ(opened.body.find("/api/"), std::string::npos) << opened.body;
  auto read = f.go(h1, "GET", "/secret.txt", "Host: evil.example:" + std::to_string(port));
  EXPECT_EQ(read.status, 421);
  EXPECT_EQ(read.body.find("the secret"), std::string::npos);
  EXPECT_EQ(f.go(h1, "GET", "/secret.txt").body, "the secret\n");
}

TEST(malformed, headerBlocksThatMaySmuggleOrConfuseAre400) {
  int port = shared().port;
  std::string h = own(port);
  struct {
    std::string name, bytes;
    int want;
  } cases[] = {
      {"two Host fields", "GET /robots.txt HTTP/1.1\r\nHost: " + h + "\r\nHost: " + h + "\r\nConnection: close\r\n\r\n",
       400},
      {"folded Host", "GET /robots.txt HTTP/1.1\r\nHost: 127.0.0.1:\r\n " + std::to_string(port) + "\r\nConnection: close\r\n\r\n",
       400},
      {"NUL in a place path", "GET /api/repo/x/file/me/a%00b HTTP/1.1\r\nHost: " + h + "\r\nConnection: close\r\n\r\n",
       400},
      {"a plain request", "GET /robots.txt HTTP/1.1\r\nHost: " + h + "\r\nConnection: close\r\n\r\n", 200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw(port, c.bytes), c.want);
  }
}

TEST(headRequests, areServedWhereverGetIs) {
  folder f({{"a.txt", "abc\n"}});
  for (proto p : {h1, h2})
    for (const std::string& path : std::vector<std::string>{"/", "/robots.txt", f.at + "/a.txt"}) {
      SCOPED_TRACE(path);
      auto got = fetch(shared().port, p, "HEAD", path);
      EXPECT_EQ(got.status, 200);
      EXPECT_EQ(got.body, "");
    }
}

// status reads a number field ("VmRSS", "Threads") of a process's /proc status; kB for sizes.
long procField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// headOf reads from s until a whole header block has arrived; false when it does not within 10 s.
bool headOf(int s) {
  std::string got;
  while (got.find("\r\n\r\n") == std::string::npos)
    if (!pump(s, got, 10000) || got.empty()) return false;
  return true;
}

TEST(bigFiles, slowReadersOfALargeFileDoNotEachHoldIt) {
  folder f({{"small.txt", "x"}});
  spill(f.dir / "big.bin", std::string(20 << 20, 'b'));
  int port = shared().port;
  pid_t pid = shared().c->pid;
  long before = procField(pid, "VmRSS");
  std::vector<int> readers;
  for (int i = 0; i < 10; i++) {
    int s = dial(port);
    ask(s, port, "GET", f.at + "/big.bin", "");
    readers.push_back(s);
  }
  // Each answer has begun, so its handler has the file open, and nobody reads further.
  for (int s : readers) EXPECT_TRUE(headOf(s));
  long grown = (procField(pid, "VmRSS") - before) / 1024;
  for (int s : readers) close(s);
  EXPECT_LT(grown, 60) << "MiB more while 10 clients hold a 20 MiB file open";
  auto again = f.go(h1, "GET", "/big.bin");
  EXPECT_EQ(again.body.size(), size_t(20 << 20));
  EXPECT_EQ(again.header("etag"), f.go(h2, "HEAD", "/big.bin").header("etag"));
}

TEST(bigFiles, aLargePutIsWrittenWithoutHoldingIt) {
  server s;  // its own, so that its peak is this write's
  tempDir top;
  gitFolder(top.path / "f", {{"a.txt", "a"}});
  std::string at = s.open(top.path / "f");
  long before = procField(s.c->pid, "VmHWM");
  constexpr size_t size = 64 << 20;
  int c = dial(s.port);
  std::string head = "PUT " + at + "/big.bin HTTP/1.1\r\nHost: " + own(s.port) +
                     "\r\nConnection: close\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  send(c, head.data(), head.size(), MSG_NOSIGNAL);
  std::string piece(1 << 20, 'p');
  for (size_t sent = 0; sent < size; sent += piece.size()) ASSERT_EQ(send(c, piece.data(), piece.size(), MSG_NOSIGNAL), ssize_t(piece.size()));
  auto r = readReply(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(fs::file_size(top.path / "f" / "big.bin"), size);
  long grown = (procField(s.c->pid, "VmHWM") - before) / 1024;
  EXPECT_LT(grown, 32) << "MiB more at the peak of a 64 MiB write";
}

TEST(bounds, slowBodiesAreBoundedAndTheRestAnswered503AndLargeBodies413BeforeContinue) {
  server s({{"QUORBEL_HANDLERS", "2"}, {"QUORBEL_MAX_BODY", "1000"}});
  long before = procField(s.c->pid, "Threads");
  std::vector<int> slow;
  for (int i = 0; i < 30; i++) {
    int c = dial(s.port);
    std::string req = "POST /open HTTP/1.1\r\nHost: " + own(s.port) + "\r\nContent-Length: 10\r\n\r\n";
    send(c, req.data(), req.size(), MSG_NOSIGNAL);
    slow.push_back(c);
  }
  // Two wait on their bodies on the two handler threads and 16 for a thread; the others are
  // answered at once. On a busy machine a connection may come while the handlers have not yet taken
  // theirs from the waiting line, so up to two more can be turned away; none past the bound is held.
  std::vector<std::string> got(slow.size());
  int busy = 0;
  auto until = std::chrono::steady_clock::now() + 20s;
  while (busy < 12 && std::chrono::steady_clock::now() < until) {
    busy = 0;
    for (size_t i = 0; i < slow.size(); i++) {
      pump(slow[i], got[i], 10);
      if (got[i].starts_with("HTTP/1.1 503")) busy++;
    }
  }
  EXPECT_GE(busy, 12);
  EXPECT_LE(busy, 14);
  EXPECT_LE(procField(s.c->pid, "Threads") - before, 4);
  for (int c : slow) close(c);
  EXPECT_EQ(get(s.port, "/robots.txt")->status, 200);

  for (std::string length : {"5000", "100000000000"}) {
    SCOPED_TRACE(length);
    int c = dial(s.port);
    std::string req = "PUT /api/repo/x/file/me/a.txt HTTP/1.1\r\nHost: " + own(s.port) + "\r\nContent-Length: " + length +
                      "\r\nExpect: 100-continue\r\n\r\n";
    send(c, req.data(), req.size(), MSG_NOSIGNAL);
    auto r = readReply(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
  }
}

}  // namespace
