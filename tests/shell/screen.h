// A real X display for the shell's tests: Xvfb on a display it picks itself, openbox as the window
// manager (so maximising and moving are real), and what a test needs to look at and touch its windows:
// titles, geometry, a screenshot as PNG, the pointer through XTest.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace xtest {

using namespace std::chrono_literals;

// waitUntil polls cond every 20 ms until it holds or limit passes.
inline bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 15s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    ::usleep(20000);
  }
  return cond();
}

inline pid_t spawnQuiet(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

struct windowInfo {
  Window id;
  std::string title;
  long pid = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

class screen {
 public:
  int width = 1600, height = 1000;
  std::string display;  // ":N", empty when Xvfb could not start
  std::string why;      // what went wrong then

  screen() {
    // A display number nobody holds: Xvfb refuses a taken one and exits, and then the next is tried.
    std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may close while looked at
    int n = 100 + int(::getpid() % 800);
    for (int tries = 0; tries < 20 && !dpy_; ++tries, n = 100 + (n + 37) % 800) {
      std::string num = std::to_string(n);
      if (::access(("/tmp/.X" + num + "-lock").c_str(), F_OK) == 0) continue;
      xvfb_ = spawnQuiet({"Xvfb", ":" + num, "-screen", "0", size, "-nolisten", "tcp"});
      waitUntil([&] { return exited(xvfb_) || (dpy_ = XOpenDisplay((":" + num).c_str())) != nullptr; }, 10s);
      if (dpy_) display = ":" + num;
      else if (!exited(xvfb_)) ::kill(xvfb_, SIGKILL), ::waitpid(xvfb_, nullptr, 0);
    }
    if (!dpy_) {
      xvfb_ = -1;
      why = "Xvfb did not start";
      return;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    wm_ = spawnQuiet({"openbox", "--sm-disable"});
    if (!waitUntil([&] { return hasWindowManager(); }, 10s)) why = "openbox did not start";
  }

  ~screen() {
    if (dpy_) XCloseDisplay(dpy_);
    for (pid_t p : {wm_, xvfb_})
      if (p > 0) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
  }

  bool ok() const { return !display.empty() && why.empty(); }

  // windows lists the managed top-level windows.
  std::vector<windowInfo> windows() {
    std::vector<windowInfo> out;
    for (Window w : property<Window>(root(), "_NET_CLIENT_LIST", XA_WINDOW)) {
      windowInfo i{w, title(w)};
      auto pid = property<long>(w, "_NET_WM_PID", XA_CARDINAL);
      if (!pid.empty()) i.pid = pid[0];
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, w, &a)) {
        Window child;
        XTranslateCoordinates(dpy_, w, root(), 0, 0, &i.x, &i.y, &child);
        i.w = a.width;
        i.h = a.height;
      }
      out.push_back(i);
    }
    return out;
  }

  std::optional<windowInfo> windowTitled(const std::string& t) {
    for (auto& w : windows())
      if (w.title == t) return w;
    return std::nullopt;
  }

  // active is the window the window manager has given the focus.
  Window active() {
    auto a = property<Window>(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return a.empty() ? 0 : a[0];
  }

  // close asks a window to close, as its close button would.
  void close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  void moveTo(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XFlush(dpy_);
  }
  void button(bool down) {
    XTestFakeButtonEvent(dpy_, 1, down, CurrentTime);
    XFlush(dpy_);
  }

  // pixel is the colour at (x, y) of the whole screen as 0xRRGGBB.
  unsigned long pixel(int x, int y) {
    XImage* img = XGetImage(dpy_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
  }

  // shoot writes the whole screen to path as a PNG.
  bool shoot(const std::string& path) {
    XImage* img = XGetImage(dpy_, root(), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return false;
    std::string raw;
    for (int y = 0; y < height; ++y) {
      raw += '\0';
      for (int x = 0; x < width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        raw += char((p >> 16) & 255), raw += char((p >> 8) & 255), raw += char(p & 255);
      }
    }
    XDestroyImage(img);
    uLongf size = compressBound(raw.size());
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    z.resize(size);
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto chunk = [&](const std::string& type, const std::string& data) {
      std::string c = type + data;
      return be(uint32_t(data.size())) + c + be(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size()))));
    };
    std::string ihdr = be(uint32_t(width)) + be(uint32_t(height)) + std::string{8, 2, 0, 0, 0};
    std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr)
                                          << chunk("IDAT", z) << chunk("IEND", "");
    return true;
  }

 private:
  Display* dpy_ = nullptr;
  pid_t xvfb_ = -1, wm_ = -1;

  Window root() { return DefaultRootWindow(dpy_); }
  static bool exited(pid_t p) { return ::waitpid(p, nullptr, WNOHANG) == p; }
  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

  template <class T>
  std::vector<T> property(Window w, const char* name, Atom type) {
    Atom got;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<T> out;
    if (XGetWindowProperty(dpy_, w, atom(name), 0, 4096, False, type, &got, &format, &n, &after, &data) == Success &&
        data) {
      // 32-bit properties come as longs.
      auto* v = reinterpret_cast<long*>(data);
      for (unsigned long i = 0; i < n; ++i) out.push_back(T(v[i]));
      XFree(data);
    }
    return out;
  }

  std::string title(Window w) {
    Atom got;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::string t;
    if (XGetWindowProperty(dpy_, w, atom("_NET_WM_NAME"), 0, 4096, False, atom("UTF8_STRING"), &got, &format, &n,
                           &after, &data) == Success &&
        data) {
      t.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return t;
  }

  bool hasWindowManager() { return !property<Window>(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }
};

}  // namespace xtest
