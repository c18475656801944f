// The machine verbs (POST /<verb>) of the real quorbel, with fake desktop programs standing in for
// the dialogs, file manager and link handler; and the link text made for an outside page.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/server.h"
#include "sidecar/page_link.h"
#include "tests/sidecar/verbs_fixture.h"

using namespace run;

namespace {

// The User-Agent that page fetches must send, checked in pageAnswersTheLinkFileOfAnOutsidePage.
const std::string browserAgent =
    "Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

// A small site of outside pages, served from this test process.
struct site {
  // Stays empty when serve fails; every test using the site asserts it is set.
  std::string base;  // "http://127.0.0.1:PORT"
  std::mutex mu;
  // Written on the serving thread and read by tests, so both hold mu.
  std::string agent;  // the User-Agent of the latest request

  // One site per process, started on first use and shared by the page tests.
  static site& get() {
    static site s;
    return s;
  }
  site() {
    // The handler captures this, which stays valid because the static lives for the whole process.
    auto bound = vasp::serve("127.0.0.1:0", [this](vasp::response& w, vasp::request& r) { answer(w, r); });
    if (bound) base = "http://" + *bound;
  }
  void answer(vasp::response& w, vasp::request& r) {
    {
      std::lock_guard g(mu);
      agent = r.head.get("User-Agent");
    }
    w.head().set("Content-Type", "text/html; charset=utf-8");
    // Redirects two folders down, so a relative og:image resolves against the page reached, not
    // /start.
    if (r.path == "/start") {
      w.head().set("Location", "/dir/sub/page.html");
      w.status(302);
    } else if (r.path == "/dir/sub/page.html") {
      // The og:title wins over the title and comes back collapsed as "A page called this"; the
      // image is trimmed, resolved to /dir/img/ and its inner space sent as %20.
      w.write("<html><head><title>The title</title>\n"
              "<meta property=\"og:title\" content=\"  A \n\t page  called   this \">\n"
              "<meta property=\"og:image\" content=\" ../img/pic one.png \">\n</head><body>hi</body></html>");
    } else if (r.path == "/titled") {
      // A blank og:title falls back to the title with its whitespace collapsed; an absolute image
      // keeps the case of its host.
      w.write("<title>\n  Only   a\ttitle\n</title><meta property=\"og:title\" content=\"  \">"
              "<meta property=\"og:image\" content=\"https://Cdn.example/p.png\">");
    } else if (r.path == "/huge") {
      // The name comes only after the first MiB: a page is not read that far.
      w.write("<title>early</title>" + std::string(1 << 20, ' ') + "<meta property=\"og:title\" content=\"late\">");
    } else if (r.path == "/slow") {
      // Sleeps longer than the five-second limit that givesUpOnASlowPageAfterFiveSeconds expects.
      std::this_thread::sleep_for(7s);
      w.write("<title>too late</title>");
    } else {
      // A 404 page's title is still used for the name.
      w.status(404);
      w.write("<title>Not here</title>");
    }
  }
};

class VerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes go into bin before quorbel starts, so its PATH finds them first.
    for (auto name : {"xdg-open", "dbus-send", "zenity", "gio"}) s.fake(name);
    ASSERT_TRUE(s.begin());
  }
  verbServer s;
};

TEST_F(VerbTest, refusesChecksAndAnswersErrors) {
  std::string url = "http://example.com/";
  // Sec-Fetch-Site of cross-site or same-site, and none for folder, answer 403; a 4096-byte body
  // passes and 4097 is refused; verb names match case-sensitively.
  struct { std::string verb, body, extra; int status; std::string answer; } cases[] = {
      {"visit", url, "Sec-Fetch-Site: cross-site\r\n", 403, "not yours\n"},
      {"visit", url, "Sec-Fetch-Site: same-site\r\n", 403, "not yours\n"},
      {"folder", "", "Sec-Fetch-Site: none\r\n", 403, "not yours\n"},
      {"visit", url + std::string(4096 - url.size(), ' '), "", 204, ""},
      {"visit", url + std::string(4097 - url.size(), ' '), "", 400, "bad request\n"},
      {"nosuch", url, "", 404, "no such path\n"},
      {"Visit", url, "", 404, "no such path\n"},
      {"visit", "ftp://example.com/a", "", 400, "only http links\n"},
      {"visit", "example.com", "", 400, "only http links\n"},
      {"visit", "", "", 400, "only http links\n"},
      // A second line must never reach the shell, which reads one command a line.
      {"visit", "http://example.com/a\nrelaunch", "", 400, "only http links\n"},
      {"page", "file:///etc/passwd", "", 400, "only http links\n"},
      {"agent", "robot\n/tmp/x\nhello", "", 404, "no such agent\n"},
      {"agent", "claude", "", 500, ""},
      {"link", "ann relative/path", "", 400, "bad request\n"},
      {"link", "ann", "", 400, "bad request\n"},
      {"link", "ann " + (s.home.path / "not-here").string(), "", 500, ""},
      {"reveal", "ann/plans", "", 500, ""},
      {"open", " \n\t ", "", 400, "bad request\n"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.verb + " " + k.body.substr(0, 40) + " " + k.extra);
    auto r = s.verb(k.verb, k.body, k.extra);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    // A 500 message is not fixed, so only its shape is checked: more than a bare newline, ending
    // in one.
    if (k.status == 500) {
      // A house or checkout that is not here is told in the answer.
      EXPECT_GT(r->body.size(), 1u);
      EXPECT_TRUE(r->body.ends_with("\n"));
    } else {
      EXPECT_EQ(r->body, k.answer);
    }
  }
  // Neither refused nor failing verbs started a program.
  EXPECT_EQ(s.called("xdg-open"), "") << "nothing was started";
  EXPECT_EQ(s.called("dbus-send"), "");
}

TEST_F(VerbTest, linkPutsAFolderIntoTheOwnersHouseOnce) {
  fs::path target = s.home.path / "elsewhere" / "Notes";
  fs::create_directories(target);
  auto first = s.verb("link", "ann " + target.string());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  // The link is named after the target's last folder, under Quorbel/<owner>.
  fs::path made = s.home.path / "Quorbel" / "ann" / "Notes";
  EXPECT_EQ(first->body, made.string());
  EXPECT_EQ(fs::canonical(made), fs::canonical(target));
  // Linking the same target again answers the existing link instead of making Notes-2.
  auto again = s.verb("link", "ann " + target.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, made.string()) << "the same target is linked once";
  EXPECT_FALSE(fs::exists(s.home.path / "Quorbel" / "ann" / "Notes-2"));
}

TEST_F(VerbTest, visitPrintsTheNormalisedLinkForTheShell) {
  // Whitespace is trimmed and scheme and host lowercased, while path, query and fragment keep
  // their case; the line appears on quorbel's standard output.
  auto r = s.verb("visit", "  HTTPS://Example.COM/a?Q=B#Frag\n", "Sec-Fetch-Site: same-origin\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(s.c->line(), "visit https://example.com/a?Q=B#Frag\n");
  // Clears the collected output so the next line read is new.
  s.c->outText.clear();
  // A space in the link makes it refused with 400.
  ASSERT_EQ(s.verb("visit", "http://127.0.0.1:9/x y")->status, 400);
  ASSERT_EQ(s.verb("visit", "http://Ex.org")->status, 204);
  // A bare host gets "/" as its path; this is the next line after the 400, so the refused link
  // printed nothing.
  EXPECT_EQ(s.c->line(), "visit http://ex.org/\n") << "the refused link printed nothing";
}

TEST_F(VerbTest, agentOpensTheAgentsLinkWithEscapedFolderAndWords) {
  struct { std::string body, url; } cases[] = {
      {"Claude\n/tmp/x\nhello world", "claude://code/new?folder=%2Ftmp%2Fx&q=hello+world\n"},
      {"CODEX\n/tmp/a b\nfix a&b=c\nthen 100%", "codex://threads/new?path=%2Ftmp%2Fa+b&prompt=fix+a%26b%3Dc%0Athen+100%25\n"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.body);
    auto r = s.verb("agent", k.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(s.called("xdg-open"), k.url);
  }
}

TEST_F(VerbTest, revealShowsTheFileOrElseItsFolder) {
  auto r = s.verb("reveal", "/tmp/a b,c/notes.md");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  // The file is passed as a file URL with the space and comma escaped.
  EXPECT_EQ(s.called("dbus-send"),
            "--session\n--print-reply\n--dest=org.freedesktop.FileManager1\n--type=method_call\n"
            "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
            "array:string:file:///tmp/a%20b%2Cc/notes.md\nstring:\n");
  EXPECT_EQ(s.called("xdg-open"), "");

  // When the first program fails, the containing folder is opened instead, as a plain path.
  spill(s.bin / "dbus-send.fails", "");
  ASSERT_EQ(s.verb("reveal", "/tmp/a b,c/notes.md")->status, 204);
  EXPECT_EQ(s.called("xdg-open"), "/tmp/a b,c\n");
}

TEST_F(VerbTest, folderAnswersTheChosenFolder) {
  // The fake dialog chooses a folder by printing it, as zenity does.
  spill(s.bin / "zenity", "#!/bin/sh\nprintf '  /home/ann/Plans//\\n'\n");
  auto r = s.verb("folder", "ignored");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "/home/ann/Plans");

  // A cancelled dialog answers 200 with an empty body, not an error.
  spill(s.bin / "zenity", "#!/bin/sh\nexit 1\n");  // cancelled
  r = s.verb("folder", "");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "");
}

TEST_F(VerbTest, pageAnswersTheLinkFileOfAnOutsidePage) {
  auto& web = site::get();
  ASSERT_FALSE(web.base.empty());
  auto r = s.verb("page", web.base + "/start");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->head["content-type"], "text/plain; charset=utf-8");
  // The link line keeps the URL that was asked for, not the redirect's target.
  EXPECT_EQ(r->body, "link: " + web.base + "/start\n" +
                         "name: A page called this\n" +
                         "image: " + web.base + "/dir/img/pic%20one.png\n");
  std::lock_guard g(web.mu);
  EXPECT_EQ(web.agent, browserAgent);
}

TEST(VerbPage, linkTextOfPagesThatSayLessOrCannotBeRead) {
  auto& web = site::get();
  ASSERT_FALSE(web.base.empty());
  // A port taken to have no listener, so that fetch fails outright.
  int closed = freePort();
  struct { std::string url, text; } cases[] = {
      {web.base + "/titled", "name: Only a title\nimage: https://Cdn.example/p.png\n"},
      {web.base + "/huge", "name: early\n"},
      {web.base + "/missing", "name: Not here\n"},
      {"http://127.0.0.1:" + std::to_string(closed) + "/", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.url);
    // Each result starts with the link line; a page that cannot be read gives only that line.
    EXPECT_EQ(vasp::pageLink(k.url), "link: " + k.url + "\n" + k.text);
  }
}

TEST(VerbPage, givesUpOnASlowPageAfterFiveSeconds) {
  auto& web = site::get();
  ASSERT_FALSE(web.base.empty());
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(vasp::pageLink(web.base + "/slow"), "link: " + web.base + "/slow\n");
  auto took = std::chrono::steady_clock::now() - began;
  // Bounds around the five-second limit with slack each way.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 6500ms);
}

}  // namespace
