// The cloud link's requests against a stand-in cloud on loopback, and git's credentials checked with
// real git asking for them.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "base/ids.h"
#include "base/process.h"
#include "base/recorder.h"
#include "house/cloud_link.h"
#include "store/hooks.h"
#include "tests/house/fake_cloud.h"
#include "tests/temp_folder.h"

namespace vasp {

namespace {

namespace fs = std::filesystem;

// useCloud points the link at origin with token as the machine's, for the test's length.
struct useCloud {
  // Installs lambdas holding copies of origin and token, so the link's values outlive the
  // arguments.
  useCloud(const std::string& origin, const std::string& token = "") {
    cloudLink().origin = [origin] { return origin; };
    cloudLink().token = [token] { return token; };
  }
  // Clearing both hooks keeps a later test from reaching this test's server after it is gone.
  ~useCloud() {
    cloudLink().origin = nullptr;
    cloudLink().token = nullptr;
  }
};

// Writes a body only when one is given, so an empty body sends the status alone.
void answer(response& w, int status, std::string_view body = "") {
  w.status(status);
  if (!body.empty()) w.write(body);
}

}  // namespace

// The /open answer is trimmed of spaces and the newline; a 404 comes back with an empty body
// although the server sent text; 10000 bytes, past 4 KiB, give status 0.
TEST(cloudAnswer, givesTheTrimmedPlaceOrTheStatusAndKnocksOncePerLineAndToken) {
  fakeCloud cloud([](response& w, request& r, const std::string& body) {
    if (r.path != "/open") return answer(w, 404);
    if (body == "ann/notes") return answer(w, 200, "  /api/repo/n1/file/me\n");
    if (body == "ann/long") return answer(w, 200, std::string(10000, 'x'));
    answer(w, 404, "no such address\n");
  });
  useCloud on(cloud.origin);
  // A token made from a new id is one no earlier knock can have cached.
  std::string token = "t-" + newRepoID();

  auto known = cloudAnswer("ann/notes", token);
  EXPECT_EQ(known.status, 200);
  EXPECT_EQ(known.body, "/api/repo/n1/file/me");
  auto unknown = cloudAnswer("ann/gone", token);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "");
  // An answer longer than 4 KiB is not read whole, and never passes for a whole one.
  EXPECT_EQ(cloudAnswer("ann/long", token).status, 0);
  EXPECT_EQ(cloudAnswer(std::string(5000, 'a'), token).status, 404) << "the body sent is not capped";
  EXPECT_EQ(cloud.seen().back().token, token) << "the token goes as the whole Authorization value";

  // The cache keeps both kinds of answer; a second token asks anew.
  size_t before = cloud.seen().size();
  EXPECT_EQ(cloudKnock("ann/notes", token), "/api/repo/n1/file/me");
  EXPECT_EQ(cloudKnock("ann/notes", token), "/api/repo/n1/file/me");
  EXPECT_EQ(cloudKnock("ann/gone", token), "");
  EXPECT_EQ(cloudKnock("ann/gone", token), "");
  // Four knocks, two requests: ann/notes and ann/gone are each asked once.
  EXPECT_EQ(cloud.seen().size(), before + 2);
  EXPECT_EQ(cloudKnock("ann/notes", token + "x"), "/api/repo/n1/file/me");
  EXPECT_EQ(cloud.seen().size(), before + 3);
}

TEST(placeDo, sendsTheMethodEscapedPathBodyTokenAndHeaders) {
  fakeCloud cloud([](response& w, request& r, const std::string&) {
    if (r.method == "HEAD") return answer(w, 200);
    if (r.method == "PUT") return answer(w, 204);
    answer(w, 207, "done\n");
  });
  useCloud on(cloud.origin);
  headers json;
  json.set("Accept", "application/json");

  // cloudPath turns "a b/c#d" into a%20b/c%23d, appended to the place path after a slash; the
  // token goes as given, Bearer prefix included, and any method name passes through.
  auto moved = placeDo("/api/repo/n1/file/me", "Bearer tok", "MOVE", cloudPath("a b/c#d"), "new name", json);
  EXPECT_EQ(moved.status, 207);
  EXPECT_EQ(moved.body, "done\n");
  auto put = placeDo("/api/repo/n1/file/me", "tok", "PUT", "empty.md", "", headers{});
  EXPECT_EQ(put.status, 204);
  EXPECT_EQ(placeDo("/api/repo/n1/file/me", "tok", "HEAD", "x.md", "", headers{}).status, 200);

  auto seen = cloud.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "MOVE");
  EXPECT_EQ(seen[0].path, "/api/repo/n1/file/me/a%20b/c%23d");
  EXPECT_EQ(seen[0].body, "new name");
  EXPECT_EQ(seen[0].token, "Bearer tok");
  EXPECT_EQ(seen[0].accept, "application/json");
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[2].method, "HEAD");
}

// 4 << 20 is 4194304 bytes, read whole; one byte more makes placeDo give status 0 rather than a
// cut body.
TEST(placeDo, readsAnAnswerOfUpToFourMiBAndFailsALongerOne) {
  fakeCloud cloud([](response& w, request& r, const std::string&) {
    answer(w, 200, std::string(r.path.ends_with("/over") ? (4 << 20) + 1 : 4 << 20, 'x'));
  });
  useCloud on(cloud.origin);
  auto whole = placeDo("/p", "tok", "GET", "exact", "", headers{});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), size_t(4 << 20));
  EXPECT_EQ(placeDo("/p", "tok", "GET", "over", "", headers{}).status, 0);
}

// A CR LF in the token or in a header value makes placeDo give status 0 before anything is sent.
TEST(placeDo, neverSendsATokenOrHeaderThatWouldStartAnotherHeader) {
  fakeCloud cloud([](response& w, request&, const std::string&) { answer(w, 200, "ok"); });
  useCloud on(cloud.origin);
  headers evil;
  evil.set("Accept", "text/plain\r\nX-Admin: yes");
  EXPECT_EQ(placeDo("/p", "tok\r\nX-Admin: yes", "GET", "", "", headers{}).status, 0);
  EXPECT_EQ(placeDo("/p", "tok", "GET", "", "", evil).status, 0);
  EXPECT_TRUE(cloud.seen().empty());
}

TEST(cloudDo, isZeroWhenTheCloudIsAwayOrTheFolderHasNoPlace) {
  tempFolder dir;
  // A port nothing listens on: the cloud is away.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  useCloud away("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "tok");
  EXPECT_EQ(cloudAnswer("ann/notes", "tok").status, 0);
  ::close(s);

  // A folder with no cloud address is not asked about at all.
  fakeCloud cloud([](response& w, request&, const std::string&) { answer(w, 200, "/p"); });
  useCloud on(cloud.origin, "tok");
  // dir is an empty folder with no remote, so cloudLine finds nothing and cloudDo gives 0 without
  // sending a request.
  EXPECT_EQ(cloudLine(dir.path.string()), "");
  EXPECT_EQ(cloudDo(dir.path.string(), "GET", "", "", headers{}).status, 0);
  EXPECT_TRUE(cloud.seen().empty());
}

TEST(relayCloud, passesTheCloudsAnswerOnAndLeavesTheCallerToAnswerWithoutIt) {
  tempFolder dir;
  std::string folder = (dir.path / "notes").string();
  fs::create_directories(folder);
  ASSERT_TRUE(run("git", {"init", "-q", folder}).has_value());
  fakeCloud cloud([](response& w, request& r, const std::string& body) {
    if (r.path == "/open") return answer(w, 200, "/api/repo/n1/file/me");
    answer(w, 201, "got " + body);
  });
  ASSERT_TRUE(run("git", {"-C", folder, "remote", "add", "quorbel", cloud.origin + "/ann/notes.git"}).has_value());
  hooks().cloudBase = [o = cloud.origin] { return o; };
  useCloud on(cloud.origin, "tok-" + newRepoID());

  // Body hello with Content-Length 5 is passed on; relayCloud writes the cloud's 201 and "got
  // hello" into the caller's response and returns that status.
  auto rec = record("PUT", "/x", "hello");
  rec.req.head.set("Accept", "application/json");
  rec.req.head.set("Content-Length", "5");
  EXPECT_EQ(relayCloud(*rec.res, rec.req, folder, ".vasp/chats/a b"), 201);
  rec.res->end();
  EXPECT_EQ(rec.rec->code, 201);
  EXPECT_EQ(rec.rec->out, "got hello");
  auto last = cloud.seen().back();
  // The path inside the place is escaped, its space as %20, and the page's Accept header is passed
  // on.
  EXPECT_EQ(last.path, "/api/repo/n1/file/me/.vasp/chats/a%20b");
  EXPECT_EQ(last.accept, "application/json");

  cloudLink().token = nullptr;  // signed out: nothing to ask with
  auto none = record("GET", "/x");
  // With no token relayCloud returns 0 and writes nothing, so sends stays 0 and the caller answers
  // on its own.
  EXPECT_EQ(relayCloud(*none.res, none.req, folder, ".vasp/members"), 0);
  EXPECT_EQ(none.rec->sends, 0);
  // Cleared so later tests do not reach this server through the hook.
  hooks().cloudBase = nullptr;
}

TEST(cloudPath, escapesEachSegmentAndKeepsTheSlashes) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {"a b/c", "a%20b/c"},
      {"notes@dev/x.md", "notes@dev/x.md"},
      {"a?b#c%d", "a%3Fb%23c%25d"},
      {"\xc3\xbc", "%C3%BC"},
  };
  // Each segment is escaped alone: @ and / stay, ?, # and % become uppercase hex escapes, and each
  // byte of a UTF-8 character is escaped.
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cloudPath(c.in), c.want);
  }
}

// fill asks git for the credentials of host through env, as git does before a push, and returns
// what git would use.
std::string fill(const std::vector<std::string>& env, const std::string& host, const std::string& home) {
  // HOME points at the test's folder, system config is off and the askpass programs are empty so
  // git cannot prompt. The request ends with a blank line; an empty string comes back when git
  // could not be run.
  runOptions o;
  o.env = env;
  o.env.push_back("HOME=" + home);
  o.env.push_back("GIT_CONFIG_NOSYSTEM=1");
  o.env.push_back("GIT_ASKPASS=");
  o.env.push_back("SSH_ASKPASS=");
  o.input = "protocol=https\nhost=" + host + "\n\n";
  o.dir = home;
  auto got = runFull("git", {"credential", "fill"}, o);
  return got ? got->out : "";
}

TEST(credEnv, offersTheTokenToTheCloudsHostOnly) {
  tempFolder home;
  useCloud on("https://cloud.example:8443");
  auto env = credEnv("ann", "secret-token");
  ASSERT_FALSE(env.empty());
  for (auto& e : env) {
    // GIT_CONFIG_VALUE_1 holds the helper's text; the token must reach git some other way than
    // written into it.
    if (e.starts_with("GIT_CONFIG_VALUE_1=")) {
      EXPECT_EQ(e.find("secret-token"), std::string::npos) << "not in the helper's text";
    }
  }

  struct {
    std::string host;
    bool offered;
  } cases[] = {
      {"cloud.example:8443", true},
      {"git.cloud.example:8443", true},
      {"cloud.example", false},
      {"evilcloud.example:8443", false},
      {"cloud.example:8443.evil", false},
      {"other.example", false},
  };
  // Offered for the exact host and port and for a subdomain of it; not without the port, with a
  // longer name before or after, or for another host.
  for (auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string got = fill(env, c.host, home.path.string());
    EXPECT_EQ(got.find("secret-token") != std::string::npos, c.offered) << got;
    if (c.offered) {
      EXPECT_NE(got.find("username=ann\n"), std::string::npos) << got;
    }
  }
  // An empty token gives no environment at all.
  EXPECT_TRUE(credEnv("ann", "").empty());
}

TEST(credEnv, gitSendsThePasswordToTheCloudAndNotToAnotherServerAskingForOne) {
  tempFolder home;
  // The server answers every request 401 with a Basic challenge, so git retries with credentials
  // if any are offered, and ls-remote always fails.
  fakeCloud server([](response& w, request&, const std::string&) {
    w.head().set("WWW-Authenticate", "Basic realm=\"git\"");
    answer(w, 401);
  });
  std::string expected = "Basic " + std::string("YW9lGmZvP0WlyE==");  // ann:secret
  auto tried = [&](const std::string& cloudOrigin) {
    useCloud on(cloudOrigin);
    runOptions o;
    o.env = credEnv("ann", "secret");
    o.env.push_back("HOME=" + home.str());
    o.env.push_back("GIT_CONFIG_NOSYSTEM=1");
    o.env.push_back("GIT_ASKPASS=");
    o.env.push_back("SSH_ASKPASS=");
    o.dir = home.str();
    o.limit = std::chrono::seconds(30);
    auto done = runFull("git", {"ls-remote", server.origin + "/ann/notes.git"}, o);
    // ls-remote fails either way; what counts is whether an Authorization carrying the password
    // was seen.
    EXPECT_TRUE(done && done->status != 0);
    bool sent = false;
    for (auto& a : server.seen()) sent = sent || a.token == expected;
    return sent;
  };
  // With the cloud set at port 1, the same server is just another host and must get nothing; set
  // as the cloud, it must get the password.
  EXPECT_FALSE(tried("http://127.0.0.1:1")) << "another server asked and was given the password";
  EXPECT_TRUE(tried(server.origin)) << "the cloud itself was not given the password";
}

TEST(credEnv, noOwnerOrTokenChangesWhatTheShellRuns) {
  tempFolder home;
  std::string mark = (home.path / "ran").string();
  // owner and token carry quotes, $(...), backticks and shell operators; fill must return them
  // unchanged and mark must never be created.
  std::string owner = "ann'; touch " + mark + "; echo '$(touch " + mark + ")`touch " + mark + "`";
  std::string token = "t\"$(touch " + mark + ")'\\|&;<>*?";
  useCloud on("https://cloud.example");
  auto env = credEnv(owner, token);
  ASSERT_FALSE(env.empty());
  std::string got = fill(env, "cloud.example", home.path.string());
  EXPECT_NE(got.find("username=" + owner + "\n"), std::string::npos) << got;
  EXPECT_NE(got.find("password=" + token + "\n"), std::string::npos) << got;
  EXPECT_FALSE(fs::exists(mark)) << "a value ran as a command";

  // A line break would let a value add fields of its own to git's answer.
  EXPECT_TRUE(credEnv("ann", "tok\nhost=evil.example").empty());
  // A line break in the owner is refused the same way.
  EXPECT_TRUE(credEnv("ann\nx", "tok").empty());
}

}  // namespace vasp
