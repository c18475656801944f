// desktop_start: how long the shell takes from its start until the client's first paint shows on the
// screen, against starting `quorbel serve` and loading the same page in Chromium, both under one Xvfb
// with openbox and both timed the same way (until the page's colour is on the screen); then the
// memory (proportional set size) of the shell and its sidecar once the page is idle. Run by hand:
//   build-bench/bin/desktop_start [rounds]
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "tests/shell/screen.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Same value as the page's background below, so a match at the screen's centre means the page has
// painted.
constexpr unsigned long colour = 0x3377bb;
const char* page = "<!doctype html><title>bench</title><style>html,body{margin:0;height:100%;background:#3377bb}</style>";

// The child's standard error always goes to /dev/null, and so does its standard output unless out
// is given. If exec fails, the child ends with status 127.
pid_t start(const std::vector<std::string>& args, int in = -1, int out = -1) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) ::dup2(out, 1);
    int null = ::open("/dev/null", O_WRONLY);
    if (out < 0) ::dup2(null, 1);
    ::dup2(null, 2);
    // Closing every other descriptor keeps children from inheriting the parent's pipe ends, such
    // as in[1]. Then closing in[1] in the parent leaves serve's input with no writer.
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Reaping here leaves no zombie behind before the next start.
void end(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// pss is the proportional set size of pid in KiB.
long pss(long pid) {
  // The value after "Pss:" is in kB. An unreadable file or a missing line gives 0.
  std::istringstream in(vasp::readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss:")) return std::atol(line.c_str() + 4);
  return 0;
}

// Works breadth-first: out grows while it is walked, so children of children are found too. Each
// entry costs one full scan of /proc.
std::vector<long> descendants(long pid) {
  std::vector<long> out{pid};
  for (size_t i = 0; i < out.size(); ++i)
    for (auto& e : fs::directory_iterator("/proc")) {
      // Non-numeric /proc entries parse as 0 and are skipped.
      long p = std::atol(e.path().filename().c_str());
      if (p <= 0) continue;
      std::string stat = vasp::readFile(e.path() / "stat");
      // The parent's pid follows the state letter after the last ')', since the command name
      // itself may hold spaces or ')'. "%*c" skips that letter.
      auto close = stat.rfind(')');
      long ppid = 0;
      if (close != std::string::npos) std::sscanf(stat.c_str() + close + 2, "%*c %ld", &ppid);
      if (ppid == out[i]) out.push_back(p);
    }
  return out;
}

std::string name(long pid) { return vasp::readFile("/proc/" + std::to_string(pid) + "/comm"); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With an even count this takes the upper middle value: four values give v[2].
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  xtest::screen x;
  if (!x.ok()) {
    std::cerr << "no display: " << x.why << "\n";
    return 1;
  }
  vasp::tempFolder tmp;
  std::string lib = tmp / "home/.local/lib/vasp", src = tmp / "src";
  fs::create_directories(lib);
  for (auto n : {"vasp-desktop", "quorbel"}) fs::copy_file(std::string(VASP_BIN) + "/" + n, lib + "/" + n);
  vasp::writeFile(src + "/index.html", page);
  fs::create_directories(tmp / "run");
  ::chmod((tmp / "run").c_str(), 0700);
  ::setenv("HOME", (tmp / "home").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
  ::setenv("QUORBEL_SRC", src.c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // blank waits up to 10 s for the centre pixel to stop matching, so each timing starts from a
  // screen without the page.
  auto painted = [&] { return x.pixel(x.width / 2, x.height / 2) == colour; };
  auto blank = [&] { return xtest::waitUntil([&] { return !painted(); }, 10s); };

  std::vector<double> shellMs, peerMs;
  long shellKiB = 0, sidecarKiB = 0, webkitKiB = 0, peerKiB = 0;
  for (int r = -1; r < rounds; ++r) {  // round -1 warms the caches and is not counted
    // Gives each round its own port in 20000..39999. For pid 1000 and round 0: (7000 + 0) % 20000
    // = 7000, so port 27000, and serve uses 27001.
    int port = 20000 + (::getpid() * 7 + r * 13) % 20000;
    ::setenv("QUORBEL_PORT", std::to_string(port).c_str(), 1);

    auto t0 = clk::now();
    pid_t shell = start({lib + "/vasp-desktop"});
    if (!xtest::waitUntil(painted, 30s)) return std::cerr << "the shell never painted\n", 1;
    auto ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
    if (r >= 0) shellMs.push_back(ms);
    // Memory is taken only in the last round. Processes are sorted by their comm name, and
    // everything that is neither vasp-desktop nor quorbel counts as WebKit's.
    if (r == rounds - 1) {
      ::usleep(3000000);  // let the page and the sidecar settle
      for (long p : descendants(shell)) {
        std::string n = name(p);
        (n.starts_with("vasp-desktop") ? shellKiB : n.starts_with("quorbel") ? sidecarKiB : webkitKiB) += pss(p);
      }
    }
    end(shell);
    blank();

    port += 1;
    ::setenv("QUORBEL_PORT", std::to_string(port).c_str(), 1);
    int in[2], out[2];
    (void)!::pipe(in);
    (void)!::pipe(out);
    t0 = clk::now();
    pid_t serve = start({lib + "/quorbel", "serve"}, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    // Reading one byte at a time stops at the first newline. That line becomes Chromium's --app
    // address.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    // r + 1 starts at 0 for the warm-up round, so each round gets a fresh profile folder.
    std::string profile = tmp / ("chromium" + std::to_string(r + 1));
    std::vector<std::string> args{"chromium", "--app=" + line, "--user-data-dir=" + profile, "--no-first-run",
                                  "--no-default-browser-check", "--window-position=0,0",
                                  "--window-size=" + std::to_string(x.width) + "," + std::to_string(x.height)};
    if (::getuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to run as root otherwise
    pid_t browser = start(args);
    if (!xtest::waitUntil(painted, 30s)) return std::cerr << "chromium never painted\n", 1;
    ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
    if (r >= 0) peerMs.push_back(ms);
    if (r == rounds - 1) {
      ::usleep(3000000);
      for (long p : descendants(browser)) peerKiB += pss(p);
      // serve is not a descendant of the browser, so it is added on its own.
      peerKiB += pss(serve);
    }
    end(browser);
    ::close(in[1]);
    ::waitpid(serve, nullptr, 0);
    ::close(out[0]);
    blank();
  }
  double s = median(shellMs), p = median(peerMs);
  // A ratio below 1 means the shell painted first: 400 ms against 500 ms prints 0.80.
  std::printf("first paint, median of %d: shell %.0f ms, quorbel serve + chromium %.0f ms, ratio %.2f\n", rounds, s,
              p, s / p);
  std::printf("memory when idle (PSS): shell %.1f MiB + sidecar %.1f MiB, WebKit's processes %.1f MiB, "
              "together %.1f MiB; quorbel + chromium %.1f MiB\n",
              shellKiB / 1024.0, sidecarKiB / 1024.0, webkitKiB / 1024.0,
              (shellKiB + sidecarKiB + webkitKiB) / 1024.0, peerKiB / 1024.0);
}
