// The real quorbel against hostile requests: names it is not known by (DNS rebinding), other
// origins, malformed header blocks, and methods every GET route must also answer.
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
    for (std::string path : {"/", "/robots.txt", f.at + "/a.txt"}) {
      SCOPED_TRACE(path);
      auto got = fetch(shared().port, p, "HEAD", path);
      EXPECT_EQ(got.status, 200);
      EXPECT_EQ(got.body, "");
    }
}

}  // namespace
