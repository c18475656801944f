// Bridges between a local checkout and its cloud copy, against a loopback cloud whose event streams the
// test holds and ends: relays per place and per tab, reconnects, relayed events, raised cursors, and
// the chats mirrored here for when the cloud cannot be asked.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include <boost/json.hpp>

#include "base/recorder.h"
#include "base/server.h"
#include "house/bridge.h"
#include "house/chat_mirror.h"
#include "house/cloud_link.h"
#include "house_fixture.h"
#include "live/presence.h"
#include "live/stream.h"
#include "store/hooks.h"
#include "store/local_place.h"

namespace vasp {
namespace {

// Every request but POST /open must start with this path plus a slash; what follows is the path
// inside the place.
constexpr std::string_view placeURL = "/api/repo/R1/file/k";

// testCloud answers "/open" for alice/notes and holds every event stream open until the test ends it.
// It lives as long as the process, as its server does.
struct testCloud {
  // One held event stream; the test writes events into w and ends it to play a connection the
  // cloud dropped.
  struct stream {
    std::string path;  // the path inside the place: "" for the place's own stream
    std::shared_ptr<response> w;
    // Set from the server's onGone callback and read by tests without mu, hence atomic; once set,
    // open() no longer lists the stream.
    std::atomic<bool> gone{false};
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  };
  std::mutex mu;
  std::vector<std::shared_ptr<stream>> streams;
  std::map<std::string, std::string> files;  // what GETs inside the place answer
  std::vector<std::string> seen;             // "METHOD path BODY" of every other request in the place
  std::string origin;

  // Checks run in order: /open needs no token; then a path outside the place, or an Authorization
  // other than exactly tok, gets 404; then streams; then plain requests. rawPath keeps escapes as
  // sent, so a tab named "tab one" is filed as .vasp/here/tab%20one.
  void answer(response& w, request& r) {
    if (r.method == "POST" && r.path == "/open") {
      // Reads at most 4096 bytes of the address; only alice/notes is known, and it is answered
      // with the place path and a newline.
      auto line = r.body(4096);
      if (line && *line == "alice/notes") w.write(std::string(placeURL) + "\n");
      else fault(w, "no such address", 404);
      return;
    }
    if (!r.rawPath.starts_with(std::string(placeURL) + "/") || r.head.get("Authorization") != "tok")
      return fault(w, "404 page not found", 404);
    std::string path = r.rawPath.substr(placeURL.size() + 1);
    // When live(r) holds, the response is kept open instead of answered, and the stream is listed
    // for the test.
    if (live(r)) {
      auto s = std::make_shared<stream>();
      s->path = path;
      s->w = w.keep();
      s->w->head().set("Content-Type", "text/event-stream");
      // A connected event with seq 0 goes out and is flushed at once, before the stream is listed
      // under the lock.
      s->w->write("data: {\"type\":\"connected\",\"seq\":0}\n\n");
      s->w->flush();
      // Marks the stream gone when the server reports the request over, so open() drops it while
      // opened() still counts it.
      r.onGone([s] { s->gone = true; });
      std::lock_guard g(mu);
      streams.push_back(s);
      return;
    }
    // Every non-stream request is logged under mu with its body capped at 1 MiB, empty when none
    // was read; GET is answered from files or 404, and any other method with an empty 204.
    auto body = r.body(1 << 20);
    std::lock_guard g(mu);
    seen.push_back(r.method + " " + path + " " + (body ? *body : ""));
    if (r.method == "GET") {
      auto it = files.find(path);
      if (it == files.end()) fault(w, "404 page not found", 404);
      else w.write(it->second);
      return;
    }
    w.status(204);
  }

  // open lists the streams at path that are still open.
  std::vector<std::shared_ptr<stream>> open(const std::string& path) {
    std::lock_guard g(mu);
    std::vector<std::shared_ptr<stream>> out;
    for (auto& s : streams)
      if (s->path == path && !s->gone) out.push_back(s);
    return out;
  }
  // Counts every stream ever made at path, gone or not, so it tells how many times a relay
  // connected: 2 after one reconnect.
  size_t opened(const std::string& path) {
    std::lock_guard g(mu);
    size_t n = 0;
    for (auto& s : streams) n += s->path == path;
    return n;
  }
  std::vector<std::string> requests() {
    std::lock_guard g(mu);
    return seen;
  }
};

// Never deleted, because the handler given to serve keeps using c. Port 0 lets the system pick a
// free port; if serve fails, the test is marked failed and origin falls back to port 1.
testCloud& startCloud() {
  auto* c = new testCloud;
  auto addr = serve("127.0.0.1:0", [c](response& w, request& r) { c->answer(w, r); });
  EXPECT_TRUE(addr.has_value());
  c->origin = "http://" + (addr ? *addr : std::string("127.0.0.1:1"));
  return *c;
}

// A signed-in machine with alice's house holding the checkout "notes" of alice/notes.
struct bridges : testing::Test {
  tempFolder home;
  testCloud& cloud = startCloud();
  std::string root, key = freshKey("notes");

  // HOME is set first so the house and checkout land in the temp folder; every token is tok, the
  // only one answer() takes. The checkout gets a quorbel remote at the cloud's origin, which the
  // loose folder of a later test lacks.
  void SetUp() override {
    ::setenv("HOME", home.str().c_str(), 1);
    cloudLink().origin = [o = cloud.origin] { return o; };
    cloudLink().token = [] { return std::string("tok"); };
    hooks().cloudBase = [o = cloud.origin] { return o; };
    localLink().token = [] { return std::string("tok"); };
    localLink().onCloud = [](const std::string& root) { return !cloudLine(root).empty(); };
    plugBridges();
    ASSERT_TRUE(addHouse("alice", "tok"));
    root = home / "Quorbel/alice/notes";
    fs::create_directories(root);
    newRepo(root, false);
    gitIn(root, {"remote", "add", "quorbel", cloud.origin + "/alice/notes.git"});
  }

  // stream opens a stream of tab on the local place, as a page would; leave() on its recorder ends it.
  recorded stream(localPlace& p, std::string_view tab) {
    auto r = record("GET", "/");
    r.req.head.set("Accept", "text/event-stream");
    p.events(*r.res, r.req, tab);
    return r;
  }
};

// Trace: the plain stream opens the place relay and tab1 opens .vasp/here/tab1; a second tab1
// stream adds no connection; the tab's relay lasts until both tab1 streams leave, the place's
// until the plain one does.
TEST_F(bridges, streamsOfOneTabShareOneSessionRelayThatEndsWithTheLastOfThem) {
  localPlace p(root, key);
  const std::string tab = ".vasp/here/tab1";
  auto plain = stream(p, "");
  auto first = stream(p, "tab1");
  ASSERT_TRUE(until([&] { return cloud.open("").size() == 1 && cloud.open(tab).size() == 1; }));
  EXPECT_TRUE(bridgedAway(key));
  EXPECT_TRUE(presenceHook().bridgedAway(key)) << "presence of a bridged place comes from the cloud";

  auto second = stream(p, "tab1");
  auto other = stream(p, "tab2");
  ASSERT_TRUE(until([&] { return cloud.open(".vasp/here/tab2").size() == 1; }));
  EXPECT_EQ(cloud.opened(tab), 1u) << "a second stream of the tab shares its relay";

  first.rec->leave();
  other.rec->leave();
  // Leaving first closes nothing of tab1 because second still holds it, while tab2 had only one
  // stream and closes.
  ASSERT_TRUE(until([&] { return cloud.open(".vasp/here/tab2").empty(); }));
  EXPECT_EQ(cloud.open(tab).size(), 1u) << "the tab still has a stream open";

  second.rec->leave();
  ASSERT_TRUE(until([&] { return cloud.open(tab).empty(); }));
  EXPECT_EQ(cloud.open("").size(), 1u) << "the plain stream keeps the place relay";
  EXPECT_TRUE(bridgedAway(key));

  plain.rec->leave();
  ASSERT_TRUE(until([&] { return cloud.open("").empty(); }));
  EXPECT_FALSE(bridgedAway(key));
  EXPECT_EQ(cloud.opened(""), 1u);
  EXPECT_EQ(cloud.opened(tab), 1u);
}

// A repository with no quorbel remote is not bridged even while a page streams from it.
TEST_F(bridges, aFolderNotOnTheCloudIsNotBridged) {
  tempFolder loose;
  newRepo(loose.str(), false);
  localPlace p(loose.str(), freshKey("loose"));
  auto s = stream(p, "tab1");
  EXPECT_FALSE(bridgedAway(p.key));
  s.rec->leave();
  localLink().token = [] { return std::string(); };  // signed out: not even a checkout is bridged
  localPlace q(root, key);
  auto t = stream(q, "");
  EXPECT_FALSE(bridgedAway(key));
  t.rec->leave();
}

TEST_F(bridges, cloudEventsReachTheLocalLogAndALostStreamReconnectsWithAChatNotice) {
  auto release = bridgeAcquire(root, key, "");
  ASSERT_TRUE(until([&] { return cloud.open("").size() == 1; }));
  auto s = cloud.open("")[0];
  eventsSeen seen(key);
  // Relayed types come in under local numbers; the others, and what is not a JSON object, do not.
  s->w->write(
      "data: {\"type\":\"git\",\"seq\":40}\n\n"
      "data: not json\n\n"
      ":hb\n\n"
      "data: {\"type\":\"presence\",\"users\":[{\"id\":\"abc\"}],\"seq\":41}\n\n"
      "data: {\"type\":\"chat\",\"chat\":\"c1\",\"seq\":42}\r\n\r\n"
      "data: {\"type\":\"rename\",\"owner\":\"alice\",\"name\":\"plans\",\"seq\":43}\n\n");
  // Of these six, git is not a relayed type, "not json" and the ":hb" comment line are dropped,
  // and the chat event still parses with CRLF endings, so presence, chat and rename arrive.
  s->w->flush();
  ASSERT_TRUE(until([&] {
    seen.read();
    return seen.got.size() >= 3;
  }));
  ASSERT_EQ(seen.got.size(), 3u);
  EXPECT_EQ(seen.got[0].at("type"), "presence");
  EXPECT_EQ(seen.got[0].at("users").as_array().size(), 1u);
  EXPECT_EQ(seen.got[1].at("chat"), "c1");
  EXPECT_EQ(seen.got[2].at("name"), "plans");
  // Sequence numbers are the local log's: rename follows chat by one locally and does not keep the
  // cloud's 43.
  EXPECT_EQ(seen.got[2].at("seq").as_int64(), seen.got[1].at("seq").as_int64() + 1);
  EXPECT_NE(seen.got[2].at("seq").as_int64(), 43);

  // The cloud drops the stream: the relay waits its pause, connects again and tells pages to reload
  // the chats they may have missed.
  auto lost = std::chrono::steady_clock::now();
  // Ending the response closes the stream from the cloud's side; the 15 s wait leaves room for the
  // relay's pause.
  s->w->end();
  ASSERT_TRUE(until([&] { return cloud.opened("") == 2; }, 15s));
  {
    std::lock_guard g(cloud.mu);
    // The new stream's at, stamped when the cloud accepted it, must lie at least reconnectEvery
    // after the drop, less 500 ms of slack.
    EXPECT_GE(cloud.streams.back()->at - lost, reconnectEvery - 500ms) << "reconnects are paced";
  }
  ASSERT_TRUE(until([&] {
    seen.read();
    return seen.got.size() == 4;
  }));
  EXPECT_EQ(seen.got[3].at("type"), "chat");
  EXPECT_FALSE(seen.got[3].contains("chat")) << "the notice names no chat";

  release();
  ASSERT_TRUE(until([&] { return cloud.open("").empty(); }));
}

TEST_F(bridges, aLineLongerThanAMebibyteEndsTheConnection) {
  auto release = bridgeAcquire(root, key, "");
  ASSERT_TRUE(until([&] { return cloud.open("").size() == 1; }));
  auto s = cloud.open("")[0];
  eventsSeen seen(key);
  // The chat value alone is longestLine bytes, so with the JSON around it the line passes the
  // limit; the short event after it rides the same connection.
  s->w->write("data: {\"type\":\"chat\",\"chat\":\"" + std::string(longestLine, 'x') + "\"}\n\n");
  s->w->write("data: {\"type\":\"chat\",\"chat\":\"after\"}\n\n");
  s->w->flush();
  ASSERT_TRUE(until([&] { return s->gone.load(); }));
  seen.read();
  EXPECT_TRUE(seen.got.empty()) << "nothing of or after the long line is relayed";
  release();
}

// A moved cursor is PUT unchanged to .vasp/here/ plus the escaped tab name, its space sent as %20.
TEST_F(bridges, cursorsGoUpToTheCloudCopyOfTheTab) {
  localPlace p(root, key);
  p.cursorMoved("tab one", R"({"at":"readme.md"})");
  ASSERT_TRUE(until([&] { return !cloud.requests().empty(); }));
  EXPECT_EQ(cloud.requests()[0], R"(PUT .vasp/here/tab%20one {"at":"readme.md"})");
}

// The first six requests all reach the cloud and are mirrored: c1 gets two chat.json PUTs and one
// message read, c2 is made and deleted, a missing file 404s. With the origin at port 1, later
// answers come from the mirror.
TEST_F(bridges, chatsOfACheckoutAreKeptHereAndReadWhileTheCloudIsAway) {
  localPlace p(root, key);
  // send builds a request on / plus path, lets servePlace answer it, then ends the response so rec
  // holds the code and body.
  auto send = [&](std::string method, std::string path, std::string body = "") {
    auto r = record(method, "/" + path, body);
    servePlace(*r.res, r.req, p, path);
    r.res->end();
    return r;
  };
  {
    std::lock_guard g(cloud.mu);
    cloud.files[".vasp/chats/c1/0001-m1.json"] = R"({"id":"m1","author":"bob","role":"user","text":"hi","ts":1})";
  }
  EXPECT_EQ(send("PUT", ".vasp/chats/c1/chat.json", R"({"state":"open","created":5,"name":"Plan"})").rec->code, 204);
  EXPECT_EQ(send("PUT", ".vasp/chats/c1/chat.json", R"({"state":"archived"})").rec->code, 204);
  EXPECT_EQ(send("GET", ".vasp/chats/c1/0001-m1.json").rec->code, 200);
  EXPECT_EQ(send("PUT", ".vasp/chats/c2/chat.json", R"({"state":"open","created":6})").rec->code, 204);
  EXPECT_EQ(send("DELETE", ".vasp/chats/c2").rec->code, 204);
  EXPECT_EQ(send("GET", ".vasp/chats/c1/missing.json").rec->code, 404);
  ASSERT_EQ(cloud.requests().size(), 6u) << "every chat request went to the cloud";

  cloudLink().origin = [] { return std::string("http://127.0.0.1:1"); };  // the cloud is away
  auto list = send("GET", ".vasp/chats");
  ASSERT_EQ(list.rec->code, 200) << list.rec->out;
  // The list merges both PUTs of c1: name and created from the first, state from the second; c2 is
  // gone after its DELETE.
  auto rows = boost::json::parse(list.rec->out).at("rows").as_array();
  ASSERT_EQ(rows.size(), 1u) << list.rec->out;
  EXPECT_EQ(rows[0].at("id"), "c1");
  EXPECT_EQ(rows[0].at("name"), "Plan") << "a chat changed later keeps what it had";
  EXPECT_EQ(rows[0].at("state"), "archived");
  EXPECT_EQ(rows[0].at("created").as_int64(), 5);

  auto file = send("GET", ".vasp/chats/c1/0001-m1.json");
  EXPECT_EQ(file.rec->code, 200);
  EXPECT_NE(file.rec->out.find(R"("text":"hi")"), std::string::npos) << file.rec->out;
  EXPECT_EQ(send("GET", ".vasp/chats/c1/missing.json").rec->code, 404);
  auto put = send("PUT", ".vasp/chats/c1/0002-m2.json", R"({"text":"later"})");
  EXPECT_EQ(put.rec->code, 404);
  EXPECT_EQ(put.rec->out, "not on the cloud yet\n");
}

// Each case names a request, the status the cloud gave, and the only file it may leave under
// .git/chats. A successful status on a file inside one chat keeps a copy, GET the answer and PUT
// the body sent; listings, other paths and paths using .. keep nothing.
TEST(keepChat, keepsOnlyWhatTheCloudTookAndNothingOutsideTheChats) {
  tempFolder dir;
  newRepo(dir.str(), false);
  std::string chats = dir / ".git/chats";
  struct {
    std::string_view method, path;
    int status;
    std::string_view wantFile;  // "" when nothing may be written
  } cases[] = {
      {"GET", ".vasp/chats/c1/a.json", 200, "c1/a.json"},
      {"PUT", ".vasp/chats/c1/b.json", 201, "c1/b.json"},
      {"GET", ".vasp/chats/c1/c.json", 404, ""},
      {"PUT", ".vasp/chats/c1/d.json", 409, ""},
      {"GET", ".vasp/chats", 200, ""},
      {"GET", ".vasp/chats/c1", 200, ""},
      {"PUT", ".vasp/chats/../e.json", 204, ""},
      {"PUT", ".vasp/chats/c1/../../f.json", 204, ""},
      {"PUT", ".vasp/members", 204, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    keepChat(dir.str(), c.method, c.path, c.status, "sent", "answer");
    if (!c.wantFile.empty()) {
      EXPECT_EQ(readFile(chats + "/" + std::string(c.wantFile)), c.method == "GET" ? "answer" : "sent");
    }
  }
  std::vector<std::string> kept;
  for (auto& e : fs::recursive_directory_iterator(dir / ".git"))
    if (e.is_regular_file() && e.path().extension() == ".json") kept.push_back(fs::relative(e.path(), chats).string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"c1/a.json", "c1/b.json"}));

  keepChat(dir.str(), "DELETE", ".vasp/chats/c1/a.json", 500, "", "");
  EXPECT_TRUE(fs::exists(chats + "/c1/a.json")) << "a refused delete keeps the copy";
  keepChat(dir.str(), "DELETE", ".vasp/chats/c1", 204, "", "");
  EXPECT_FALSE(fs::exists(chats + "/c1"));

  // In a house, the chats are those of the folder the path starts with.
  fs::create_directories(dir / "notes");
  newRepo(dir / "notes", false);
  // The first path keeps into the notes repository's own .git/chats; the second climbs out of the
  // house and must write nothing.
  keepChat(dir.str(), "PUT", "notes/.vasp/chats/c3/m.json", 204, "sent", "");
  keepChat(dir.str(), "PUT", "../.vasp/chats/c4/m.json", 204, "sent", "");
  EXPECT_EQ(readFile(dir / "notes/.git/chats/c3/m.json"), "sent");
  EXPECT_FALSE(fs::exists(dir / "../.git/chats/c4"));
}

}  // namespace
}  // namespace vasp
