// Event streams and presence over a real server: the first line, replay and reset, live events,
// slow subscribers dropped alone, tabs seeing each other, and "active" ageing out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "base/server.h"
#include "live/events.h"
#include "live/presence.h"
#include "live/stream.h"

using namespace vasp;
using namespace std::chrono_literals;

namespace {

// The test server: GET /s?place=P&session=S&user=U streams; PUT /c?place=P&session=S writes a cursor.
int port() {
  static int p = [] {
    auto got = serve("127.0.0.1:0", [](response& w, request& r) {
      auto place = r.queryValue("place").first, session = r.queryValue("session").first;
      if (r.path == "/c") {
        auto b = r.body(4096);
        writeCursor(place, session, b ? *b : "");
        return;
      }
      serveStream(w, r, place, r.queryValue("user").first, session);
    });
    if (!got) throw std::runtime_error(got.error().text());
    return std::stoi(got->substr(got->rfind(':') + 1));
  }();
  return p;
}

// sse is a stream client over a plain socket, reading "data: " lines.
struct sse {
  int fd = -1;
  std::string buf;

  explicit sse(const std::string& query, const std::string& lastID = "", int rcvbuf = 0) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port());
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (connect(fd, (sockaddr*)&sa, sizeof sa) != 0) ADD_FAILURE() << "connect";
    std::string req = "GET /s?" + query + " HTTP/1.1\r\nHost: t\r\nAccept: text/event-stream\r\n";
    if (!lastID.empty()) req += "Last-Event-ID: " + lastID + "\r\n";
    req += "\r\n";
    (void)!write(fd, req.data(), req.size());
  }
  ~sse() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // next returns the next data line's JSON, or "" when none arrives in time or the stream ended.
  std::string next(std::chrono::milliseconds wait = 3s) {
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto at = buf.find("data: ");
      if (at != std::string::npos) {
        auto end = buf.find("\n\n", at);
        if (end != std::string::npos) {
          auto line = buf.substr(at + 6, end - at - 6);
          buf.erase(0, end + 2);
          return line;
        }
      }
      int left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return "";
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return "";
      char tmp[65536];
      auto n = ::read(fd, tmp, sizeof tmp);
      if (n <= 0) return "";
      buf.append(tmp, n);
    }
  }
  // nextOf skips lines until one containing want.
  std::string nextOf(const std::string& want, std::chrono::milliseconds wait = 3s) {
    for (;;) {
      auto l = next(wait);
      if (l.empty() || l.find(want) != std::string::npos) return l;
    }
  }
};

void putCursor(const std::string& place, const std::string& session, const std::string& body) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port());
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  ASSERT_EQ(connect(fd, (sockaddr*)&sa, sizeof sa), 0);
  std::string req = "PUT /c?place=" + place + "&session=" + session + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!write(fd, req.data(), req.size());
  char tmp[4096];
  while (::read(fd, tmp, sizeof tmp) > 0) {
  }
  ::close(fd);
}

}  // namespace

TEST(stream, connectsReplaysOrResetsByLastEventID) {
  for (int i = 0; i < 600; i++) emit("s-replay", "tree");
  struct {
    std::string lastID;
    std::string first;
    int replayed;
  } cases[] = {
      {"", R"({"type":"connected","seq":600})", 0},
      {"junk", R"({"type":"connected","seq":600})", 0},
      {"600", R"({"type":"connected","seq":600})", 0},
      {"88", R"({"type":"connected","seq":600})", 512},
      {"87", R"({"type":"reset","seq":600})", 0},
      {"9000", R"({"type":"reset","seq":600})", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.lastID);
    sse s("place=s-replay", c.lastID);
    EXPECT_EQ(s.next(), c.first);
    int n = 0;
    std::string last;
    for (std::string l; n < c.replayed && !(l = s.next()).empty(); n++) last = l;
    EXPECT_EQ(n, c.replayed);
    if (c.replayed) {
      EXPECT_EQ(last, R"({"seq":600,"type":"tree"})");
    }
    EXPECT_EQ(s.next(200ms), "");  // nothing more
  }
}

TEST(stream, deliversEventsLiveAndDropsOnlyTheSlowSubscriber) {
  sse fast("place=s-slow"), slow("place=s-slow");
  ASSERT_NE(fast.next(), "");
  ASSERT_NE(slow.next(), "");
  // slow never reads again. Big events fill its socket and connection buffers, then its queue.
  std::string big(256 << 10, 'x');
  int got = 0;
  for (int i = 0; i < 200; i++) {
    emit("s-slow", "tree", {{"pad", big}});
    if (fast.next().find("\"seq\":" + std::to_string(i + 1) + ",") != std::string::npos) got++;
  }
  EXPECT_EQ(got, 200);
  // The slow stream was closed: after what was buffered, it ends.
  int lines = 0;
  while (!slow.next(2s).empty()) lines++;
  EXPECT_LT(lines, 200);
  std::shared_lock g(streamsLock());
  EXPECT_EQ(streamsOf("s-slow")->subs.size(), 1u);
}

TEST(stream, tabsSeeEachOtherButNotThemselves) {
  sse a("place=s-tabs&session=A&user=ann");
  ASSERT_NE(a.next(), "");
  sse b("place=s-tabs&session=B&user=bob");
  ASSERT_NE(b.next(), "");
  sse plain("place=s-tabs");
  ASSERT_NE(plain.next(), "");
  putCursor("s-tabs", "B", R"({"at":"notes.md","sel":[{"at":"notes.md/p[1]","quote":"hi"}],"fx":0.5,"active":true})");
  auto fromA = a.nextOf("notes.md");
  EXPECT_EQ(fromA, R"({"type":"presence","users":[{"id":")" + tabID("B") +
                       R"(","who":"bob","at":"notes.md","sel":[{"at":"notes.md/p[1]","quote":"hi"}],"fx":0.5,"active":true}]})");
  EXPECT_EQ(b.nextOf("\"users\":[{\"id\":\"" + tabID("A")).find(tabID("B")), std::string::npos);
  auto all = plain.nextOf("notes.md");
  EXPECT_NE(all.find(tabID("A")), std::string::npos);
  EXPECT_NE(all.find(tabID("B")), std::string::npos);

  // A body that is not JSON clears the cursor but the tab stays (still active from its last report).
  putCursor("s-tabs", "B", "{oops");
  EXPECT_EQ(a.nextOf("presence"),
            R"({"type":"presence","users":[{"id":")" + tabID("B") + R"(","who":"bob","active":true}]})");

  // The last stream of B closing removes its cursor and tells the others.
  b.close();
  EXPECT_EQ(a.nextOf("presence"), R"({"type":"presence","users":[]})");
  std::shared_lock g(streamsLock());
  EXPECT_EQ(streamsOf("s-tabs")->cursors.count("B"), 0u);
}

TEST(stream, activeAgesOutWithoutAnotherRequest) {
  sse a("place=s-decay&session=A");
  ASSERT_NE(a.next(), "");
  sse b("place=s-decay&session=B");
  ASSERT_NE(b.next(), "");
  putCursor("s-decay", "B", R"({"at":"x"})");
  ASSERT_NE(a.nextOf("\"at\":\"x\"}"), "");
  // B's last active report, as if it had been made 59.5 s ago.
  {
    std::unique_lock g(streamsLock());
    streamsOf("s-decay")->cursors["B"]->lastActive = std::chrono::steady_clock::now() - 59500ms;
  }
  broadcastPresence("s-decay");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_NE(a.nextOf("\"active\":true"), "");
  auto line = a.nextOf("\"at\":\"x\"}", 3s);  // the same tab, now without "active"
  EXPECT_EQ(line, R"({"type":"presence","users":[{"id":")" + tabID("B") + R"(","at":"x"}]})");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

// Under the address sanitizer freed memory waits in its quarantine, so resident memory tells nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measuresMemory = false;
#else
constexpr bool measuresMemory = true;
#endif

long rssKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

TEST(stream, subscribersThatDoNotReadShareOneCopyOfEachEvent) {
  sse reader("place=s-many");
  ASSERT_NE(reader.next(), "");
  std::vector<std::unique_ptr<sse>> idle;
  for (int i = 0; i < 100; i++) {
    idle.push_back(std::make_unique<sse>("place=s-many", "", 4096));  // a small window: little rests in the kernel
    ASSERT_NE(idle.back()->next(), "");
  }
  long before = rssKiB();
  // 60 events of 100 KB: 6 MB for each subscriber, past what the sockets hold.
  std::string big(100 << 10, 'x');
  int got = 0;
  for (int i = 0; i < 60; i++) {
    emit("s-many", "tree", {{"pad", big}});
    if (!reader.nextOf("\"pad\"").empty()) got++;
  }
  EXPECT_EQ(got, 60);
  long grown = (rssKiB() - before) / 1024;
  if (measuresMemory) {
    EXPECT_LT(grown, 50) << "MiB more for 100 subscribers holding 60 events each";
  }
  std::shared_lock g(streamsLock());
  EXPECT_EQ(streamsOf("s-many")->subs.size(), 101u) << "nobody was past the bounds";
}
