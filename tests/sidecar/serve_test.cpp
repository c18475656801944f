// The real quorbel executable: serve mode's announcement, exit statuses and shelf note, the client's
// files over HTTP, and the choice between serving and the vasp client by name and first argument.
#include <gtest/gtest.h>

#include <regex>

#include "tests/sidecar/run.h"

using namespace run;

namespace {

// Every note written to the shelf begins with this paragraph, and the prompt text follows it.
const std::string firstParagraph =
    "Each folder here is an account, `@<its name>`, and the folders inside it are its places.\n\n";

// Each test gets its own home made by mkdtemp, with the shelf at home/Quorbel, and the whole home
// is removed afterwards.
class sidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sidecarXXXXXX";
    home = mkdtemp(tmpl);
    shelf = home / "Quorbel";
  }
  void TearDown() override { fs::remove_all(home); }

  std::map<std::string, std::string> env(int port) {
    // An empty QUORBEL_SRC makes the server answer from the client it carries.
    return {{"HOME", home.string()}, {"QUORBEL_PORT", std::to_string(port)}, {"QUORBEL_SRC", ""}};
  }
  std::unique_ptr<child> serving(int port, std::vector<std::string> args = {"quorbel"}) {
    return start(exe, std::move(args), env(port));
  }
  std::string address(int port) { return "http://127.0.0.1:" + std::to_string(port); }
  // The help output of the vasp role is the note text that the shelf files are expected to hold.
  std::string houseNote() {
    auto c = start(exe, {"quorbel", "vasp", "help"}, env(freePort()));
    c->finish();
    return c->outText;
  }

  fs::path home, shelf;
};

TEST_F(sidecarTest, announcesItsAddressAndEndsWhenStandardInputCloses) {
  int port = freePort();
  auto c = serving(port, {"quorbel", "serve"});
  ASSERT_EQ(c->line(), address(port) + "\n");
  // A request right after the address line must already be answered.
  ASSERT_TRUE(get(port, "/robots.txt")) << "serving before the address is read on";

  auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(c->finish(5s));
  // Once finish starts, the process must exit within two seconds, with status 0.
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 2s);
  EXPECT_EQ(c->status, 0);
  EXPECT_EQ(c->outText, address(port) + "\n") << "the address is all serve mode writes";
}

TEST_F(sidecarTest, aTakenPortEndsWithOneStampedLineAndStatus1) {
  // The socket is bound to loopback port 0, so the kernel picks a free port. getsockname reads
  // that port back into a, and listen keeps it taken while quorbel tries to use it.
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);

  auto c = serving(ntohs(a.sin_port));
  // Standard input stays open: the process must end by itself.
  int in = std::exchange(c->in, -1);
  bool ended = c->finish(10s);
  close(in);
  close(taken);
  ASSERT_TRUE(ended);
  EXPECT_EQ(c->status, 1);
  EXPECT_EQ(c->outText, "");
  // The only output is on standard error: one line starting with a date and a time, then a
  // message.
  EXPECT_TRUE(std::regex_match(c->errText, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \S.*\n)"))) << c->errText;
}

TEST_F(sidecarTest, servesTheClientFilesAndTheIndexForAnyOtherPath) {
  int port = freePort();
  auto c = serving(port);
  ASSERT_EQ(c->line(), address(port) + "\n");
  std::string index = slurp(top + "/src/index.html");

  // Paths that climb out of the folder, written plainly or escaped, get the app page and not a
  // file. An Origin that is missing, empty, or the same scheme, host and port is allowed. Any
  // other host, https on the same port, or null gets 403.
  struct { std::string method, path, extra; int status; std::string body, type; } cases[] = {
      {"GET", "/", "", 200, index, "text/html; charset=utf-8"},
      {"GET", "/robots.txt", "", 200, slurp(top + "/src/robots.txt"), ""},
      {"GET", "/formats/book.md", "", 200, slurp(top + "/src/formats/book.md"), ""},
      {"GET", "/@ann/plans/notes.md", "", 200, index, "text/html; charset=utf-8"},
      {"GET", "/formats", "", 200, index, "text/html; charset=utf-8"},
      {"GET", "/../../etc/passwd", "", 200, index, "text/html; charset=utf-8"},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", "", 200, index, "text/html; charset=utf-8"},
      {"HEAD", "/robots.txt", "", 200, "", ""},
      {"PUT", "/robots.txt", "Content-Length: 0\r\n", 405, "method not allowed\n", ""},
      {"GET", "/", "Origin: " + address(port) + "\r\n", 200, index, ""},
      {"GET", "/", "Origin: \r\n", 200, index, ""},
      {"GET", "/", "Origin: http://evil.example\r\n", 403, "not yours\n", ""},
      {"GET", "/", "Origin: https://127.0.0.1:" + std::to_string(port) + "\r\n", 403, "not yours\n", ""},
      {"POST", "/open", "Origin: null\r\nContent-Length: 0\r\n", 403, "not yours\n", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.method + " " + k.path + " " + k.extra);
    auto r = get(port, k.path, k.method, k.extra);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    EXPECT_EQ(r->body, k.body);
    // The no-cache rule is checked only on answers that served content.
    if (k.status == 200) {
      EXPECT_EQ(r->head["cache-control"], "no-cache");
    }
    if (!k.type.empty()) {
      EXPECT_EQ(r->head["content-type"], k.type);
    }
  }
}

TEST_F(sidecarTest, servesAFolderNamedByQuorbelSrcLive) {
  fs::create_directories(home / "src");
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the server starts.
  std::ofstream(home / "src/index.html") << "<p>one</p>";
  int port = freePort();
  auto e = env(port);
  e["QUORBEL_SRC"] = (home / "src").string();
  auto c = start(exe, {"quorbel"}, e);
  ASSERT_EQ(c->line(), address(port) + "\n");
  EXPECT_EQ(get(port, "/")->body, "<p>one</p>");
  // The second write is served without a restart, so the folder is read on each request.
  std::ofstream(home / "src/index.html") << "<p>two</p>";
  EXPECT_EQ(get(port, "/anything")->body, "<p>two</p>");
}

TEST_F(sidecarTest, writesTheShelfNote) {
  int port = freePort();
  auto c = serving(port);
  ASSERT_EQ(c->line(), address(port) + "\n");
  // The note files appear after the address is announced, so the test waits for them.
  ASSERT_TRUE(waitFor([&] { return fs::exists(shelf / "AGENTS.md"); }));
  EXPECT_EQ(slurp(shelf / ".machine"), address(port) + "\n");
  EXPECT_EQ(fs::status(shelf).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(shelf / ".machine").permissions(), fs::perms(0644));

  // Both note files hold the same text, and it matches the output of the help command.
  std::string note = slurp(shelf / "CLAUDE.md");
  EXPECT_EQ(slurp(shelf / "AGENTS.md"), note);
  EXPECT_EQ(note, houseNote());
  ASSERT_TRUE(note.starts_with(firstParagraph));
  // Every command the prompt teaches is spelled with the quoted path of the executable.
  std::string prompt = slurp(top + "/src/prompt.md");
  std::string command = "`\"" + fs::canonical(exe).string() + "\" vasp";
  size_t commands = 0;
  // Each backquoted vasp counts as a command unless "://" follows it, which is the address form.
  for (size_t at = 0; (at = prompt.find("`vasp", at)) != std::string::npos; at++)
    if (prompt.compare(at + 5, 3, "://") != 0) commands++;
  size_t spelled = 0;
  // Each command must be spelled as a backquote, the quoted canonical path of the executable, then
  // vasp.
  for (size_t at = 0; (at = note.find(command, at)) != std::string::npos; at++) spelled++;
  EXPECT_GT(commands, 0u);
  EXPECT_EQ(spelled, commands);
  EXPECT_EQ(note.find("`vasp "), std::string::npos);
  // Each rewrite puts the command in place of the five characters of the backquoted vasp. For
  // example, an executable at /x/q gives a command of 12 characters, so each rewrite adds 7 bytes.
  EXPECT_EQ(note.size() - firstParagraph.size(),
            prompt.size() + spelled * (command.size() - 5)) << "nothing else of the prompt changes";
}

TEST_F(sidecarTest, aSecondSidecarLeavesTheFirstOnesNote) {
  int first = freePort(), second = freePort();
  auto a = serving(first);
  ASSERT_EQ(a->line(), address(first) + "\n");
  ASSERT_TRUE(waitFor([&] { return fs::exists(shelf / "AGENTS.md"); }));

  auto b = serving(second);
  ASSERT_EQ(b->line(), address(second) + "\n");
  // The second one decides within a loopback connect; give it far longer than that to go wrong.
  std::this_thread::sleep_for(500ms);
  // While the first sidecar runs, the second leaves its address in the .machine file.
  EXPECT_EQ(slurp(shelf / ".machine"), address(first) + "\n");
  ASSERT_TRUE(b->finish());

  // Once the first has gone, a newcomer takes the note over.
  ASSERT_TRUE(a->finish());
  int third = freePort();
  auto c = serving(third);
  ASSERT_EQ(c->line(), address(third) + "\n");
  EXPECT_TRUE(waitFor([&] { return slurp(shelf / ".machine") == address(third) + "\n"; }));
}

TEST_F(sidecarTest, aStaleNoteIsRewritten) {
  // A stale note can be this run's own address from an earlier run on the same port, another
  // scheme, text that is not an address, or an address with no host.
  for (std::string stale : {"own", "https://127.0.0.1:1", "nothing like an address", "http:///"}) {
    SCOPED_TRACE(stale);
    int port = freePort();
    if (stale == "own") stale = address(port);  // left over from an earlier run on the same port
    fs::create_directories(shelf);
    // Spaces around the stale value and an extra blank line make sure the server reads past the
    // padding.
    std::ofstream(shelf / ".machine") << "  " << stale << "\n\n";
    std::ofstream(shelf / "CLAUDE.md") << "old";
    auto c = serving(port);
    ASSERT_EQ(c->line(), address(port) + "\n");
    // The old note text is replaced with the full note, and the .machine file holds only the new
    // address.
    EXPECT_TRUE(waitFor([&] { return slurp(shelf / "CLAUDE.md").starts_with(firstParagraph); }));
    EXPECT_EQ(slurp(shelf / ".machine"), address(port) + "\n");
  }
}

// The role follows the exact invocation name, or the first argument vasp.
TEST_F(sidecarTest, choosesItsRoleByNameAndFirstArgument) {
  fs::path bin = home / "bin";
  fs::create_directories(bin);
  // The links let the same executable be started under other names, since the role comes from the
  // name it was called by.
  for (auto name : {"vasp", "vasp.exe", "quorbel.exe"}) fs::create_symlink(exe, bin / name);
  std::string book = slurp(top + "/src/formats/book.md"), note = houseNote();
  ASSERT_TRUE(note.starts_with(firstParagraph));
  ASSERT_FALSE(book.empty());

  // vasp, or quorbel followed by vasp, acts as the client. Help prints the note or a known format,
  // and format names that are unknown or look like paths are refused. Anything else needs a
  // running server, and none listens on the given port. Other names, including vasp.exe, serve.
  struct { std::string name; std::vector<std::string> args; bool serves; int status; std::string out, err; } cases[] = {
      {"vasp", {"help"}, false, 0, note, ""},
      {"vasp", {"help", "book"}, false, 0, book, ""},
      {"quorbel", {"vasp", "help", "book"}, false, 0, book, ""},
      {"quorbel.exe", {"vasp", "help"}, false, 0, note, ""},
      {"vasp", {"help", "nosuch"}, false, 1, "", "vasp knows no format nosuch\n"},
      {"vasp", {"help", "../prompt"}, false, 1, "", "vasp knows no format ../prompt\n"},
      {"vasp", {"help", "../formats/book"}, false, 1, "", "vasp knows no format ../formats/book\n"},
      // Past the help forms the client needs a server, and none listens on the port it is given.
      {"vasp", {"help", "book", "more"}, false, 1, "", "vasp isn't running\n"},
      {"quorbel.exe", {"vasp", "put", "notes.md", "hi"}, false, 1, "", "vasp isn't running\n"},
      {"vasp", {}, false, 1, "", "vasp isn't running\n"},
      {"vasp.exe", {}, true, 0, "", ""},
      {"quorbel", {"help"}, true, 0, "", ""},
      {"vasp.exe", {"help", "vasp"}, true, 0, "", ""},
  };
  for (auto& k : cases) {
    std::string shown = k.name;
    for (auto& a : k.args) shown += " " + a;
    SCOPED_TRACE(shown);
    // Only the plain quorbel name runs the executable directly; every other name runs through its
    // link.
    std::string path = k.name == "quorbel" ? exe : (bin / k.name).string();
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    int port = freePort();
    auto c = start(path, argv, env(port));
    if (k.serves) {
      // Serving cases must announce their address, and then finish ends them.
      EXPECT_EQ(c->line(), address(port) + "\n");
    }
    ASSERT_TRUE(c->finish());
    EXPECT_EQ(c->status, k.status);
    if (!k.serves) {
      EXPECT_EQ(c->outText, k.out);
      EXPECT_EQ(c->errText, k.err);
    }
  }
}

}  // namespace
