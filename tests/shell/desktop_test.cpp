// The shell on a real X display (Xvfb and openbox) with a real WebKitGTK web view: start-up with the
// real sidecar, the link hand-over, the bridge, page windows, relaunch, and how failures end it.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>

#include "tests/shell/screen.h"
#include "tests/free_port.h"
#include "tests/temp_folder.h"

namespace vasp {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool alive(long pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

long parentOf(long pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  long ppid = 0;
  std::sscanf(stat.c_str() + close + 2, "%*c %ld", &ppid);
  return ppid;
}

// sidecarsOf lists the live quorbel processes started by pid (the web view's own helpers are left out).
std::vector<long> sidecarsOf(long pid) {
  std::vector<long> out;
  for (auto& e : fs::directory_iterator("/proc")) {
    long p = std::atol(e.path().filename().c_str());
    std::error_code ec;
    if (p > 0 && parentOf(p) == pid && alive(p) && fs::read_symlink(e.path() / "exe", ec).filename() == "quorbel")
      out.push_back(p);
  }
  return out;
}

// post sends body to url and returns the status, 0 when no answer came.
long post(const std::string& url, const std::string& body) {
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 5L);
  long status = 0;
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  return status;
}

// A page that shows where it is in its title and speaks to the shell when its areas are pressed.
constexpr const char* page = R"(<!doctype html><html><head><title>loading</title>
<style>html,body{margin:0;height:100%;background:#22aa66}
#drag{height:80px;background:#113355}#zoom,#open{position:absolute;left:0;top:200px;width:300px;height:80px;background:#aa3311}
#open{top:300px;background:#8844aa}</style>
</head><body><div id="drag"></div><div id="zoom"></div><div id="open"></div><script>
const shell = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell;
document.title = 'at ' + location.pathname;
addEventListener('popstate', () => { document.title = 'moved to ' + location.pathname; });
for (const word of ['drag', 'zoom'])
  document.getElementById(word).addEventListener('mousedown', e => { e.preventDefault(); shell.postMessage(word); });
const there = 'http://localhost:' + location.port + '/outside.html';
if (location.pathname === '/go/out') location.href = there;
if (location.pathname === '/go/mail') location.href = 'mailto:someone@example.com';
if (location.pathname === '/go/close') addEventListener('load', () => setTimeout(() => window.close(), 0));
if (location.pathname === '/go/frame') {
  const f = document.createElement('iframe');
  f.src = there;
  f.onload = () => { document.title = 'framed ' + location.pathname; };
  document.body.append(f);
}
document.getElementById('open').addEventListener('click', () => window.open(there));
let overs = 0;
document.getElementById('zoom').addEventListener('mouseenter', () => { document.title = 'over zoom ' + ++overs; });
</script></body></html>
)";

constexpr const char* outside = R"(<!doctype html><html><head><title>outside</title></head><body><script>
document.title = 'outside ' + (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell ? 'bridged' : 'plain');
</script></body></html>
)";

// A running program with its standard error kept in a file.
struct program {
  pid_t pid = -1;
  std::string errFile;
  std::optional<int> status;

  int wait(std::chrono::milliseconds limit = 20s) {
    xtest::waitUntil([&] { return done(); }, limit);
    return status ? *status : -1;
  }
  bool done() {
    if (status) return true;
    int s;
    if (::waitpid(pid, &s, WNOHANG) == pid) status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return bool(status);
  }
  std::string err() { return readFile(errFile); }
};

}  // namespace

class desktop : public ::testing::Test {
 protected:
  xtest::screen x;
  tempFolder tmp;
  std::string lib, src;
  int port = 0;
  std::deque<program> started;  // a deque: references to earlier programs stay valid

  void SetUp() override {
    if (!x.ok()) GTEST_SKIP() << "no X display for the shell: " << x.why;
    std::string home = tmp / "home";
    lib = home + "/.local/lib/vasp";
    src = tmp / "src";
    fs::create_directories(lib);
    for (auto name : {"vasp-desktop", "quorbel"})
      fs::copy_file(std::string(VASP_BIN) + "/" + name, lib + "/" + name);
    writeFile(src + "/index.html", page);
    writeFile(src + "/outside.html", outside);
    fs::create_directories(tmp / "run");
    ::chmod((tmp / "run").c_str(), 0700);
    port = freePort();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
    ::setenv("QUORBEL_PORT", std::to_string(port).c_str(), 1);
    ::setenv("QUORBEL_SRC", src.c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  void TearDown() override {
    for (auto& p : started)
      if (!p.done()) {
        ::kill(p.pid, SIGTERM);
        p.wait(5s);
      }
  }

  program& shell(const std::vector<std::string>& args, std::string exe = "") {
    if (exe.empty()) exe = lib + "/vasp-desktop";
    program p;
    p.errFile = tmp / ("err" + std::to_string(started.size()));
    p.pid = ::fork();
    if (p.pid == 0) {
      int err = ::open(p.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    started.push_back(p);
    return started.back();
  }

  // fakeSidecar puts a script in the sidecar's place.
  void fakeSidecar(const std::string& script) {
    fs::remove(lib + "/quorbel");
    writeFile(lib + "/quorbel", "#!/bin/sh\n" + script);
    fs::permissions(lib + "/quorbel", fs::perms::owner_all);
  }

  std::string address() { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(desktop, showsTheClientFollowsHandedOverLinksAndEndsItsSidecarWhenClosed) {
  auto& first = shell({"vasp://owner/name/file.md"});
  ASSERT_TRUE(xtest::waitUntil([&] { return x.windowTitled("at /owner/name/file.md").has_value(); }, 30s))
      << first.err();
  auto sidecars = sidecarsOf(first.pid);
  ASSERT_EQ(sidecars.size(), 1u);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(sidecars[0]) + "/exe"), lib + "/quorbel");

  // The main window is maximised over the whole screen and the page has painted into it.
  auto main = *x.windowTitled("at /owner/name/file.md");
  EXPECT_EQ(main.pid, first.pid);
  EXPECT_EQ(main.w, x.width);
  EXPECT_EQ(main.h, x.height);
  EXPECT_TRUE(xtest::waitUntil([&] { return x.pixel(x.width / 2, x.height / 2) == 0x22aa66; }));
  x.shoot(std::string(VASP_BIN) + "/../shell-shot.png");

  // A second start with a link hands it over and ends at once; the page follows it without a reload.
  // A quote in the link reaches the page escaped, never as script.
  struct { std::string link, title; } links[] = {
      {"vasp://@someone/place", "moved to /someone/place"},
      {"vasp://o/a\"b');document.title='hit", "moved to /o/a%22b');document.title='hit"},
  };
  for (auto& l : links) {
    SCOPED_TRACE(l.link);
    auto& second = shell({l.link});
    EXPECT_EQ(second.wait(), 0) << second.err();
    EXPECT_TRUE(sidecarsOf(second.pid).empty());
    EXPECT_TRUE(xtest::waitUntil([&] { return x.windowTitled(l.title).has_value(); })) << x.windows()[0].title;
  }

  // A start without a link (an upper-case scheme is none) never looks for the window: its sidecar
  // finds the port taken, and the shell ends with 1.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"VASP://owner/name"}}) {
    auto& plain = shell(args);
    EXPECT_EQ(plain.wait(), 1);
    EXPECT_EQ(plain.err(), "sidecar never answered\n");
  }
  EXPECT_EQ(x.windows().size(), 1u);

  // Closing the window ends the shell with 0, and its sidecar with it.
  x.close(main.id);
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_TRUE(xtest::waitUntil([&] { return !alive(sidecars[0]); }, 5s));
}

TEST_F(desktop, dragAndZoomFromThePageMoveAndMaximiseTheWindow) {
  auto& s = shell({"vasp://drag"});
  ASSERT_TRUE(xtest::waitUntil([&] { return x.windowTitled("at /drag").has_value(); }, 30s));
  auto now = [&] {
    for (auto& w : x.windows())
      if (w.pid == s.pid) return w;
    return xtest::windowInfo{};
  };
  ASSERT_EQ(now().w, x.width);

  // The page says in its title when the pointer is over its zoom area, so a press comes only once the
  // page (not a window manager's grab) has the pointer. "zoom" on a maximised window gives it back its
  // own size; again, it is maximised.
  int overs = 0;
  auto zoom = [&] {
    auto w = now();
    x.moveTo(w.x + 700, w.y + 600);
    x.moveTo(w.x + 100, w.y + 240);
    std::string over = "over zoom " + std::to_string(++overs);
    if (!xtest::waitUntil([&] { return now().title == over; })) return false;
    x.button(true);
    x.button(false);
    return true;
  };
  ASSERT_TRUE(zoom());
  ASSERT_TRUE(xtest::waitUntil([&] { return now().w < x.width; }));
  auto small = now();

  // "drag" moves the window with the pointer while the button is held.
  x.moveTo(small.x + 400, small.y + 40);
  x.button(true);
  for (int step = 1; step <= 10; ++step) {
    x.moveTo(small.x + 400 + step * 10, small.y + 40 + step * 5);
    ::usleep(20000);
  }
  x.button(false);
  EXPECT_TRUE(xtest::waitUntil([&] { return now().x == small.x + 100 && now().y == small.y + 50; }))
      << now().x << "," << now().y << " from " << small.x << "," << small.y;

  ASSERT_TRUE(zoom());
  EXPECT_TRUE(xtest::waitUntil([&] { return now().w == x.width; }));
}

TEST_F(desktop, outsidePagesOpenInPageWindowsWithoutTheBridge) {
  auto& s = shell({"vasp://go/out"});
  // Navigating the main view elsewhere opens a page window and leaves the main view where it was.
  ASSERT_TRUE(xtest::waitUntil([&] { return x.windowTitled("outside plain").has_value(); }, 30s)) << s.err();
  EXPECT_TRUE(x.windowTitled("at /go/out").has_value());
  auto count = [&] { return x.windows().size(); };
  EXPECT_EQ(count(), 2u);

  // The sidecar's "visit" line opens one more.
  EXPECT_EQ(post(address() + "/visit", "http://localhost:" + std::to_string(port) + "/outside.html"), 204);
  EXPECT_TRUE(xtest::waitUntil([&] { return count() == 3; }));

  // A link handed over brings the main window to the front again.
  auto page = x.windowTitled("outside plain")->id;
  ASSERT_TRUE(xtest::waitUntil([&] { return x.active() != x.windowTitled("at /go/out")->id; }));
  auto& link = shell({"vasp://owner/name"});
  EXPECT_EQ(link.wait(), 0);
  EXPECT_TRUE(xtest::waitUntil([&] {
    auto main = x.windowTitled("moved to /owner/name");
    return main && x.active() == main->id;
  }));

  // A page window closes alone; the shell goes on.
  x.close(page);
  EXPECT_TRUE(xtest::waitUntil([&] { return count() == 2; }));
  EXPECT_FALSE(s.done());
}

TEST_F(desktop, otherSchemesGoNowhereAndWindowOpenMakesAPageWindow) {
  // The page sends its main view to a mailto: link as it loads: nothing happens to it.
  auto& s = shell({"vasp://go/mail"});
  ASSERT_TRUE(xtest::waitUntil([&] { return x.windowTitled("at /go/mail").has_value(); }, 30s));
  auto w = *x.windowTitled("at /go/mail");
  x.moveTo(w.x + 100, w.y + 340);
  x.button(true);
  x.button(false);
  ASSERT_TRUE(xtest::waitUntil([&] { return x.windowTitled("outside plain").has_value(); })) << s.err() << [&] {
    std::string t;
    for (auto& w : x.windows()) t += w.title + "|";
    return t;
  }();
  EXPECT_TRUE(x.windowTitled("at /go/mail").has_value());
  EXPECT_EQ(x.windows().size(), 2u);
}

TEST_F(desktop, framesOfOtherOriginsStayInTheMainPage) {
  shell({"vasp://go/frame"});
  ASSERT_TRUE(xtest::waitUntil([&] { return x.windowTitled("framed /go/frame").has_value(); }, 30s)) << [&] {
    std::string t;
    for (auto& w : x.windows()) t += w.title + "|";
    return t;
  }();
  EXPECT_EQ(x.windows().size(), 1u);
}

TEST_F(desktop, windowCloseInTheMainPageEndsTheShell) {
  auto& s = shell({"vasp://go/close"});
  EXPECT_EQ(s.wait(30s), 0) << s.err();
}

TEST_F(desktop, aRelaunchLineStartsAFreshShellAndSidecar) {
  fakeSidecar(R"sh(d=$(dirname "$0")
echo $$ >> "$d/sidecars"
echo "http://127.0.0.1:1"
[ "$(wc -l < "$d/sidecars")" = 1 ] && echo relaunch
exec cat >/dev/null
)sh");
  auto& first = shell({});
  EXPECT_EQ(first.wait(), 0) << first.err();
  std::vector<long> pids;
  ASSERT_TRUE(xtest::waitUntil([&] {
    pids.clear();
    std::istringstream in(readFile(lib + "/sidecars"));
    for (long p; in >> p;) pids.push_back(p);
    return pids.size() == 2;
  }));
  EXPECT_TRUE(xtest::waitUntil([&] { return !alive(pids[0]); }, 5s));
  long shell2 = parentOf(pids[1]);
  ASSERT_TRUE(alive(pids[1]));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(shell2) + "/exe"), lib + "/vasp-desktop");
  ::kill(pid_t(shell2), SIGTERM);
  EXPECT_TRUE(xtest::waitUntil([&] { return !alive(pids[1]); }, 5s));
}

TEST_F(desktop, aSidecarThatFailsEndsTheShellWithOneLineAndNoOrphan) {
  struct { std::string script, line; } cases[] = {
      {"echo $$ > \"$(dirname \"$0\")/pid\"\necho 'listen tcp 127.0.0.1:7333: address already in use'\nexec sleep 60\n",
       "listen tcp 127.0.0.1:7333: address already in use\n"},
      {"echo $$ > \"$(dirname \"$0\")/pid\"\nexit 3\n", "sidecar never answered\n"},
      {"echo $$ > \"$(dirname \"$0\")/pid\"\necho HTTP://127.0.0.1:7333\nexec sleep 60\n", "HTTP://127.0.0.1:7333\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    fakeSidecar(c.script);
    auto began = std::chrono::steady_clock::now();
    auto& s = shell({});
    EXPECT_EQ(s.wait(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ(s.err(), c.line);
    long pid = std::atol(readFile(lib + "/pid").c_str());
    EXPECT_TRUE(xtest::waitUntil([&] { return !alive(pid); }, 5s));
    EXPECT_TRUE(x.windows().empty());
  }
}

TEST_F(desktop, aFirstRunInstallsUnderTheHomeAndRegistersTheScheme) {
  fs::remove_all(lib);
  std::string home = tmp / "home";
  auto& s = shell({"vasp://dropped/link"}, std::string(VASP_BIN) + "/vasp-desktop");
  EXPECT_EQ(s.wait(), 0) << s.err();
  EXPECT_EQ(readFile(lib + "/quorbel"), readFile(std::string(VASP_BIN) + "/quorbel"));
  // The installed copy starts without the link and registers itself.
  ASSERT_TRUE(xtest::waitUntil([&] { return x.windowTitled("at /").has_value(); }, 30s));
  std::string entry = readFile(home + "/.local/share/applications/vasp.desktop");
  EXPECT_NE(entry.find("Exec=\"" + lib + "/vasp-desktop\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/vasp;\n"), std::string::npos);
  EXPECT_NE(readFile(home + "/.config/mimeapps.list").find("x-scheme-handler/vasp=vasp.desktop"), std::string::npos);
  EXPECT_TRUE(fs::exists(home + "/.local/share/icons/hicolor/scalable/apps/vasp.svg"));
  // The installed window takes links from then on.
  auto& link = shell({"vasp://owner/name"});
  EXPECT_EQ(link.wait(), 0);
  EXPECT_TRUE(xtest::waitUntil([&] { return x.windowTitled("moved to /owner/name").has_value(); }));
  x.close(x.windowTitled("moved to /owner/name")->id);
}

}  // namespace vasp
