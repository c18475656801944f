// The vasp command, run as the real executable through a link named vasp, against a small server in
// this process that records every request and answers with what it saw.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "base/http.h"
#include "base/server.h"
#include "tests/sidecar/run.h"

using namespace run;

namespace {

// seen is one request as the server received it.
struct seen {
  // The fields hold the request line parts, three headers (Base, Accept, Content-Type) and the
  // body; the defaulted == compares all seven, which the EXPECT_EQ checks on vectors of seen rely
  // on.
  std::string method, path, query, base, accept, type, body;
  bool operator==(const seen&) const = default;
};

// Lets gtest print a seen when an expectation fails, e.g. "GET /x?zip base=
// accept=application/json type= body=".
std::ostream& operator<<(std::ostream& o, const seen& s) {
  return o << s.method << " " << s.path << "?" << s.query << " base=" << s.base << " accept=" << s.accept
           << " type=" << s.type << " body=" << s.body;
}

// recorder is the test server: POST /open answers the place URL (404 for a folder named "outside"),
// a path ending in /missing is 404, chat.json is refused (409) while refuseChats is set, an event-stream
// request sends one event, waits for release, and sends another; everything else answers the method,
// path and query it came with.
struct recorder {
  // mu guards got, refuseChats and released, since both the serving thread and the test thread
  // touch them.
  std::mutex mu;
  // Wakes an event-stream request that waits for released.
  std::condition_variable cv;
  // Requests in the order they arrived.
  std::vector<seen> got;
  bool refuseChats = false, released = false;
  // port and place are set once in SetUpTestSuite; place is the URL that POST /open answers.
  int port = 0;
  std::string place;

  // Returns a copy taken under the lock, so a test can inspect requests while the server may still
  // append.
  std::vector<seen> taken() {
    std::lock_guard g(mu);
    return got;
  }

  // Every request is recorded before an answer is chosen, so refused and 404 requests show in
  // taken() too; the checks below run in order and the first match answers.
  void answer(vasp::response& w, vasp::request& r) {
    seen s{r.method, r.path, r.query, r.head.get("Base"), r.head.get("Accept"), r.head.get("Content-Type"), ""};
    // Reads at most 1 MiB of body; a failed read is recorded as "(unreadable)", so it cannot pass
    // as an empty body.
    auto body = r.body(1 << 20);
    s.body = body ? *body : "(unreadable)";
    bool refuse;
    {
      std::lock_guard g(mu);
      got.push_back(s);
      // The flag is copied under the lock so the choice below does not need mu held.
      refuse = refuseChats;
    }
    if (r.method == "POST" && r.path == "/open") {
      // The body of POST /open is the folder path, so any folder whose path ends in /outside is
      // not a place.
      if (s.body.ends_with("/outside")) return vasp::fault(w, "no such place", 404);
      w.write(place);
      return;
    }
    // Both the file form and the folder form (trailing slash) of missing answer 404.
    if (r.path.ends_with("/missing") || r.path.ends_with("/missing/")) return vasp::fault(w, "no such path", 404);
    // A folder without an index page: missing as a file, listed as a folder.
    if (r.path.ends_with("/shelf")) return vasp::fault(w, "404 page not found", 404);
    // Only chat.json is refused; the request is still recorded above, so tests see that it
    // arrived.
    if (refuse && r.path.ends_with("/chat.json")) return vasp::fault(w, "taken", 409);
    // Chats: "nosuch" and ids of digits only have none; any other is numbered 12; the list holds
    // chat c7 as #12 and c8 as #3.
    if (r.path.find("/chats/nosuch/") != std::string::npos || std::regex_search(r.path, std::regex("/chats/[0-9]+/")))
      return vasp::fault(w, "404 page not found", 404);
    // Any chat not ruled out above reads back as open with number 12; say reads this before
    // writing.
    if (r.method == "GET" && r.path.ends_with("/chat.json")) return (void)w.write("{\"state\":\"open\",\"number\":12}\n");
    // The list lets a command turn #12 or 3 into c7 or c8.
    if (r.method == "GET" && r.path.ends_with("/.vasp/chats/"))
      return (void)w.write("{\"key\":\"K\",\"rows\":[{\"id\":\"c7\",\"number\":12},{\"id\":\"c8\",\"number\":3}]}\n");
    // The flush sends the first event before the wait, so a client that prints as it reads can
    // show it while the response is still open.
    if (s.accept == "text/event-stream") {
      w.head().set("Content-Type", "text/event-stream");
      w.write("data: one\n\n");
      w.flush();
      std::unique_lock g(mu);
      // Waits at most ten seconds for released; after a timeout the second event is still written,
      // so a stuck test ends instead of hanging.
      cv.wait_for(g, 10s, [&] { return released; });
      g.unlock();
      w.write("data: two\n\n");
      return;
    }
    // The echo is what the command prints, so tests can read back the method, path and query that
    // arrived; "?" appears only when there is a query.
    w.write(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
  }
};

// Shared by all tests in the process and never deleted, since the serve handler keeps calling it.
recorder* server;

class vaspTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A second suite setup reuses the running server instead of binding another.
    if (server) return;
    server = new recorder;  // serves for the life of the test process
    // Port 0 lets the system pick a free port; the bound address comes back as host:port.
    auto bound = vasp::serve("127.0.0.1:0", [](vasp::response& w, vasp::request& r) { server->answer(w, r); });
    ASSERT_TRUE(bound) << bound.error().text();
    server->port = std::stoi(bound->substr(bound->rfind(':') + 1));
    server->place = "http://127.0.0.1:" + std::to_string(server->port) + "/api/users/ann/file/K";
  }
  // Each test starts with an empty record and both flags off, under the lock because the serving
  // thread outlives tests; bin/vasp is a symlink to exe, so the program runs under the name vasp.
  void SetUp() override {
    std::lock_guard g(server->mu);
    server->got.clear();
    server->refuseChats = server->released = false;
    fs::create_directories(bin);
    fs::create_symlink(exe, bin / "vasp");
    fs::create_directories(work);
  }

  // vasp runs the command in dir (the work folder unless given) with standard input in, the server's
  // port as QUORBEL_PORT unless env says otherwise.
  std::unique_ptr<child> vasp(std::vector<std::string> args, const std::string& input = "",
                              std::map<std::string, std::string> env = {}, const fs::path& dir = {}) {
    // try_emplace keeps any value the caller passed and fills only the rest; VASP_AT, QUORBEL_SRC
    // and PWD are set empty so the outer environment does not leak into the run.
    env.try_emplace("HOME", home.path.string());
    env.try_emplace("QUORBEL_PORT", std::to_string(server->port));
    env.try_emplace("VASP_AT", "");
    env.try_emplace("QUORBEL_SRC", "");
    env.try_emplace("PWD", "");
    // The link path becomes argv[0], the name the program sees itself run as.
    args.insert(args.begin(), (bin / "vasp").string());
    auto c = start((bin / "vasp").string(), args, env, (dir.empty() ? work : dir).string());
    c->feed(input);
    return c;
  }
  // opened is the request that asks the server for the place of the work folder.
  seen opened(const fs::path& dir) { return {"POST", "/open", "", "", "*/*", "text/plain", dir.string()}; }

  // A fresh HOME for each test; bin and work live under it.
  tempDir home;
  fs::path bin = home.path / "bin", work = home.path / "work";
};

// The Accept header every non-streaming command sends.
const std::string json = "application/json";
// The place's path as the server sees it, with its trailing slash; file paths are appended to it.
const std::string in = "/api/users/ann/file/K/";

// Each case must send exactly POST /open and then one request, print the server's echo, write
// nothing to stderr and exit 0. Verbs match in any case, later words are joined by spaces into the
// body, a lone "-" reads stdin, and a first word that is no verb (or put alone) is a path.
TEST_F(vaspTest, everyCommandFormSendsItsRequest) {
  struct {
    std::vector<std::string> args;
    std::string stdinText;
    seen want;
    std::string out;
  } cases[] = {
      {{}, "", {"GET", in, "", "", json, "", ""}, "GET " + in},
      {{"."}, "", {"GET", in, "", "", json, "", ""}, "GET " + in},
      {{"/"}, "", {"GET", in, "", "", json, "", ""}, "GET " + in},
      {{"notes.md"}, "", {"GET", in + "notes.md", "", "", json, "", ""}, "GET " + in + "notes.md"},
      {{"/notes.md"}, "", {"GET", in + "notes.md", "", "", json, "", ""}, "GET " + in + "notes.md"},
      {{"put"}, "", {"GET", in + "put", "", "", json, "", ""}, "GET " + in + "put"},
      {{"help", "a", "b"}, "", {"GET", in + "help", "", "", json, "", ""}, "GET " + in + "help"},
      {{"docs?zip"}, "", {"GET", in + "docs", "zip", "", json, "", ""}, "GET " + in + "docs?zip"},
      {{"a b#1 100%.md"}, "", {"GET", in + "a b#1 100%.md", "", "", json, "", ""}, "GET " + in + "a b#1 100%.md"},
      // A name is sent as typed: what looks like an escape is part of it.
      {{"put", "a%20b.txt", "hi"}, "", {"PUT", in + "a%20b.txt", "", "", json, "", "hi"}, "PUT " + in + "a%20b.txt"},
      {{"x%41.txt?zip"}, "", {"GET", in + "x%41.txt", "zip", "", json, "", ""}, "GET " + in + "x%41.txt?zip"},
      {{"PUT", "notes.md", "hi", "there"}, "", {"PUT", in + "notes.md", "", "", json, "", "hi there"},
       "PUT " + in + "notes.md"},
      {{"put", "notes.md", "hi"}, "", {"PUT", in + "notes.md", "", "", json, "", "hi"}, "PUT " + in + "notes.md"},
      {{"put", "notes.md", "-"}, "line one\nline two\n",
       {"PUT", in + "notes.md", "", "", json, "", "line one\nline two\n"}, "PUT " + in + "notes.md"},
      {{"put", "notes.md", "-", "more"}, "ignored", {"PUT", in + "notes.md", "", "", json, "", "- more"},
       "PUT " + in + "notes.md"},
      {{"Move", "old name.md", "NEW"}, "", {"MOVE", in + "old name.md", "", "", json, "", "NEW"},
       "MOVE " + in + "old name.md"},
      {{"delete", "x.md"}, "", {"DELETE", in + "x.md", "", "", json, "", ""}, "DELETE " + in + "x.md"},
      {{"post", "/x"}, "", {"POST", in + "x", "", "", json, "", ""}, "POST " + in + "x"},
      {{"head", "x.md"}, "", {"HEAD", in + "x.md", "", "", json, "", ""}, ""},
      {{"edit", "a.md", "b1", "new", "words"}, "", {"PUT", in + "a.md", "", "b1", json, "", "new words"},
       "PUT " + in + "a.md"},
      {{"edit", "a.md", "b1"}, "", {"GET", in + "edit", "", "", json, "", ""}, "GET " + in + "edit"},
  };
  for (auto& k : cases) {
    std::string shown;
    // Brackets mark each argument's bounds in the trace, so ["a b"] and ["a"]["b"] read
    // differently.
    for (auto& a : k.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    // Cleared per case, since SetUp runs only once for the whole loop.
    server->got.clear();
    auto c = vasp(k.args, k.stdinText);
    ASSERT_TRUE(c->finish());
    EXPECT_EQ(c->status, 0) << c->errText;
    EXPECT_EQ(c->outText, k.out);
    EXPECT_EQ(c->errText, "");
    // POST /open of the work folder comes first in every case.
    EXPECT_EQ(server->taken(), (std::vector<seen>{opened(work), k.want}));
  }
}

// The message file name holds the millisecond stamp and the message id, and the body's ts must
// equal that stamp, which shows one clock reading serves both.
TEST_F(vaspTest, sayAndChatWriteMessageFilesNamedByOneClockReading) {
  // Groups: 1 the chat id, 2 a 13-digit millisecond stamp, 3 an id in version-4 UUID form.
  std::regex message("/api/users/ann/file/K/\\.vasp/chats/([^/]+)/(\\d{13})-([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\\.json");
  auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  struct { std::vector<std::string> args; std::string chat, role, text, at; } cases[] = {
      {{"say", "c1", "src/app.js", "fix", "the", "loop"}, "c1", "assistant", "fix the loop", "src/app.js"},
      {{"say", "c1", "done"}, "c1", "assistant", "done", ""},
      {{"SAY", "c2", "", "two", "words"}, "c2", "assistant", "two words", ""},
      {{"chat", "plan", "the", "launch"}, "", "user", "plan the launch", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.text);
    server->got.clear();
    // before and after bracket the run, so the stamp must fall between them.
    int64_t before = now();
    auto c = vasp(k.args);
    ASSERT_TRUE(c->finish());
    int64_t after = now();
    EXPECT_EQ(c->status, 0) << c->errText;
    auto got = server->taken();
    bool chat = k.args[0] == "chat";
    // say first asks for the chat it answers in; chat asks for the new chat's number at the end.
    ASSERT_EQ(got.size(), chat ? 4u : 3u);
    // For chat the id is made by the command, so it is taken from the path of the chat.json PUT in
    // got[1].
    EXPECT_EQ(chat ? got[3] : got[1],
              (seen{"GET", in + ".vasp/chats/" + (chat ? std::regex_replace(got[1].path, std::regex(".*/chats/([^/]+)/.*"), "$1")
                                                       : k.chat) + "/chat.json", "", "", json, "", ""}));
    auto& m = got[2];
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(m.path, parts, message)) << m.path;
    std::string id = parts[3], stamp = parts[2];
    int64_t ts = std::stoll(stamp);
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, after);
    EXPECT_EQ(m.method, "PUT");
    EXPECT_EQ(m.accept, json);
    // Fields come in this fixed order; "at" is present only when say's second word is non-empty,
    // as the SAY case with "" shows.
    EXPECT_EQ(m.body, "{\"id\":\"" + id + "\",\"author\":\"\",\"role\":\"" + k.role + "\",\"text\":\"" + k.text +
                          "\",\"ts\":" + std::to_string(ts) + (k.at.empty() ? "" : ",\"at\":\"" + k.at + "\"") +
                          "}\n");
    if (!chat) {
      EXPECT_EQ(parts[1], k.chat);
      continue;
    }
    // chat.json first, in the same new chat, stamped with the same millisecond as the message.
    std::string chatID = parts[1];
    // The new chat's id and the message's id are distinct values.
    EXPECT_NE(chatID, id);
    EXPECT_EQ(got[1], (seen{"PUT", in + ".vasp/chats/" + chatID + "/chat.json", "", "", json, "",
                            "{\"created\":" + std::to_string(ts) + ",\"state\":\"open\"}\n"}));
    // chat prints the new id with the number read back from chat.json, 12 from the recorder.
    EXPECT_EQ(c->outText, "{\"id\":\"" + chatID + "\",\"number\":12}\n");
  }
}

// #12 and a bare 3 are looked up in the list (c7 and c8) while c1 is taken as it is; the last
// request must be a PUT inside that chat.
TEST_F(vaspTest, messagesAndNamesGoOnlyToChatsThatExistByIdOrNumber) {
  struct { std::vector<std::string> args; std::string chat; } cases[] = {
      {{"say", "#12", "done"}, "c7"}, {{"say", "3", "done"}, "c8"}, {{"say", "c1", "done"}, "c1"},
      {{"name", "#3", "The", "launch"}, "c8"}, {{"name", "c1", "The", "launch"}, "c1"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.args[1]);
    server->got.clear();
    auto c = vasp(k.args);
    ASSERT_TRUE(c->finish());
    EXPECT_EQ(c->status, 0) << c->errText;
    auto got = server->taken();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().method, "PUT");
    EXPECT_TRUE(got.back().path.starts_with(in + ".vasp/chats/" + k.chat + "/")) << got.back();
    if (k.args[0] == "name") {
      EXPECT_EQ(got.back().body, "{\"name\":\"The launch\"}\n");
    }
  }
  // An unknown id, a number absent from the list, and "#x" all fail with status 1 and no PUT at
  // all.
  for (std::vector<std::string> args : {std::vector<std::string>{"say", "nosuch", "hi"}, {"say", "#99", "hi"},
                                        {"say", "#x", "hi"}, {"name", "nosuch", "Foo"}}) {
    SCOPED_TRACE(args[1]);
    server->got.clear();
    auto c = vasp(args);
    ASSERT_TRUE(c->finish());
    EXPECT_EQ(c->status, 1);
    EXPECT_EQ(c->errText, "vasp: no such chat: " + args[1] + "\n");
    for (auto& r : server->taken()) EXPECT_NE(r.method, "PUT") << r;
  }
}

TEST_F(vaspTest, helpFlagsPrintTheUsageWithoutAServer) {
  for (std::string flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    // QUORBEL_PORT names a port with no listener, so help must work without the server.
    auto c = vasp({flag}, "", {{"QUORBEL_PORT", std::to_string(freePort())}});
    ASSERT_TRUE(c->finish());
    EXPECT_EQ(c->status, 0);
    EXPECT_TRUE(c->outText.starts_with("usage: vasp")) << c->outText;
    EXPECT_NE(c->outText.find("vasp help"), std::string::npos);
    EXPECT_EQ(c->errText, "");
  }
  // The recorder saw nothing during either run.
  EXPECT_TRUE(server->taken().empty());
}

// A verb without enough words prints its usage line to stderr and exits 1.
TEST_F(vaspTest, tooFewWordsPrintUsageAndSendNothing) {
  struct { std::vector<std::string> args; std::string err; } cases[] = {
      {{"say", "c1"}, "vasp say ...\n"},
      {{"SAY"}, "vasp say ...\n"},
      {{"Name", "c1"}, "vasp name ...\n"},
      {{"chat"}, "vasp chat ...\n"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.err);
    auto c = vasp(k.args);
    ASSERT_TRUE(c->finish());
    EXPECT_EQ(c->status, 1);
    EXPECT_EQ(c->outText, "");
    EXPECT_EQ(c->errText, k.err);
  }
  // Checked once after the loop: none of the cases reached the server.
  EXPECT_TRUE(server->taken().empty());
}

TEST_F(vaspTest, answersOf300AndAboveGoToStandardErrorWithTheirStatusLine) {
  auto c = vasp({"missing"});
  ASSERT_TRUE(c->finish());
  EXPECT_EQ(c->status, 1);
  EXPECT_EQ(c->outText, "");
  EXPECT_EQ(c->errText, "vasp: no such path: missing\n");
  // shelf is 404 as a file, but its folder form is not, so the command adds a hint to list it with
  // a trailing slash.
  auto folder = vasp({"shelf"});
  ASSERT_TRUE(folder->finish());
  EXPECT_EQ(folder->status, 1);
  EXPECT_EQ(folder->errText, "vasp: no such path: shelf\nvasp: shelf is a folder: list it with vasp shelf/\n");

  // A refused first step stops the command: the message is never sent.
  server->refuseChats = true;
  server->got.clear();
  auto chat = vasp({"chat", "hello"});
  ASSERT_TRUE(chat->finish());
  EXPECT_EQ(chat->status, 1);
  // The server's message comes first, then the status line of the refusal.
  EXPECT_EQ(chat->errText, "taken\n409 Conflict\n");
  auto got = server->taken();
  // Only POST /open and the refused chat.json PUT arrive.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].path.ends_with("/chat.json")) << got[1];
}

TEST_F(vaspTest, findsThePlaceOrSaysWhyNot) {
  // A port taken to have no listener, for the cases where the server must not be found.
  std::string dead = std::to_string(freePort());
  fs::path outside = home.path / "outside";
  fs::create_directories(outside);
  // The running recorder's address, written into .machine or VASP_AT by the cases below.
  std::string serverAt = "http://127.0.0.1:" + std::to_string(server->port);

  struct {
    std::string name;
    std::map<std::string, std::string> env;
    std::string machine;  // the shelf's .machine, none when empty
    fs::path dir;
    int status;
    std::string out, err;
    std::vector<seen> want;
  } cases[] = {
      {"nothing listens", {{"QUORBEL_PORT", dead}}, "", work, 1, "", "vasp isn't running\n", {}},
      {"a .machine naming a gone server", {}, "http://127.0.0.1:" + dead + "\n", work, 1, "", "vasp isn't running\n",
       {}},
      {"a .machine naming the running server", {{"QUORBEL_PORT", dead}}, "  " + serverAt + "\n\n", work, 0,
       "GET " + in + "notes.md", "", {opened(work), {"GET", in + "notes.md", "", "", json, "", ""}}},
      {"a folder that is no place", {}, "", outside, 1, "", "not a vasp folder\n", {opened(outside)}},
      {"VASP_AT from any folder", {{"QUORBEL_PORT", dead}, {"VASP_AT", serverAt + "/api/explore/K3"}}, "", outside, 0,
       "GET /api/explore/K3/notes.md", "", {{"GET", "/api/explore/K3/notes.md", "", "", json, "", ""}}},
      {"a VASP_AT that is no address", {{"VASP_AT", "http://[nowhere"}}, "", work, 1, "", "", {}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    server->got.clear();
    // Removing the Quorbel folder drops any .machine left by the previous case.
    fs::remove_all(home.path / "Quorbel");
    // The third case shows the address is read despite surrounding spaces and blank lines.
    if (!k.machine.empty()) spill(home.path / "Quorbel/.machine", k.machine);
    auto c = vasp({"notes.md"}, "", k.env, k.dir);
    ASSERT_TRUE(c->finish());
    EXPECT_EQ(c->status, k.status);
    EXPECT_EQ(c->outText, k.out);
    // The bad-address case has no fixed err, so only the start of the message is checked.
    if (k.err.empty() && k.status != 0) {
      EXPECT_TRUE(c->errText.starts_with("bad address \"http://[nowhere/notes.md\"")) << c->errText;
    } else {
      EXPECT_EQ(c->errText, k.err);
    }
    // With VASP_AT set, POST /open is skipped and the path goes under VASP_AT's own path.
    EXPECT_EQ(server->taken(), k.want);
  }
}

// The shell's name for the folder wins over the resolved one when both are the same folder, so a place
// linked into a house is asked for by the path that shows the house.
TEST_F(vaspTest, asksForTheFolderAsTheShellNamesIt) {
  fs::path linked = home.path / "linked";
  // The link and the work folder resolve to the same folder.
  fs::create_directory_symlink(work, linked);
  // PWD and the run folder both name the link, so PWD is the same folder and its spelling is sent.
  auto c = vasp({}, "", {{"PWD", linked.string()}}, linked);
  ASSERT_TRUE(c->finish());
  EXPECT_EQ(c->status, 0) << c->errText;
  auto got = server->taken();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], opened(linked));

  // A stale PWD naming some other folder is not believed.
  server->got.clear();
  // PWD names home while the run is in work, so the resolved folder is sent.
  auto stale = vasp({}, "", {{"PWD", home.path.string()}});
  ASSERT_TRUE(stale->finish());
  got = server->taken();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], opened(work));
}

TEST_F(vaspTest, watchPrintsEventsAsTheyArrive) {
  auto c = vasp({"watch"});
  // The first event shows while the stream is still open.
  ASSERT_TRUE(waitFor([&] {
    // Reads whatever output has arrived, then compares; waitFor keeps trying until the first event
    // alone is seen.
    pump(c->out, c->outText, 20);
    return c->outText == "data: one\n\n";
  })) << c->outText;
  {
    // Set under the lock and then notified, so the waiting handler cannot miss the change.
    std::lock_guard g(server->mu);
    server->released = true;
  }
  server->cv.notify_all();
  ASSERT_TRUE(c->finish());
  EXPECT_EQ(c->status, 0) << c->errText;
  EXPECT_EQ(c->outText, "data: one\n\ndata: two\n\n");
  // watch asks for the place folder itself with Accept text/event-stream.
  EXPECT_EQ(server->taken(), (std::vector<seen>{opened(work), {"GET", in, "", "", "text/event-stream", "", ""}}));
}

}  // namespace
