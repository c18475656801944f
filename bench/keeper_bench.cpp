// keeper_bench: how fast a write reaches a stream subscriber as a "tree" event (p50 and p99) in a
// folder linked to the cloud, a plain git folder and a folder without git, beside the floor measured
// in the same run: one change notification plus one stamping of the folder (`git ls-files` and stats,
// or a walk where there is no git), and the bare notification alone. Then how fast one place's events
// fan out to 1,000 subscribers over the real server.
// A plain program: run it by hand (`keeper_bench [rounds] [subscribers] [events]`).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/git.h"
#include "base/server.h"
#include "house/keeper.h"
#include "house/roots.h"
#include "house/stamps.h"
#include "live/events.h"
#include "live/stream.h"
#include "store/put_at.h"

namespace {

using namespace vasp;
using namespace std::chrono_literals;
using clock_ = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms(clock_::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "keeper_bench: %s\n", what);
  std::exit(1);
}

void git(const std::string& dir, const std::vector<std::string>& args) {
  auto out = gitAtEnv(dir, {"GIT_AUTHOR_NAME=b", "GIT_AUTHOR_EMAIL=b@b", "GIT_COMMITTER_NAME=b",
                            "GIT_COMMITTER_EMAIL=b@b", "GIT_CONFIG_NOSYSTEM=1"},
                      args);
  must(out.has_value(), "git failed");
}

// The stream server: GET /s?place=P subscribes to P.
int startServer() {
  auto got = serve("127.0.0.1:0", [](response& w, request& r) {
    serveStream(w, r, r.queryValue("place").first, "", "");
  });
  must(got.has_value(), "cannot listen");
  return std::stoi(got->substr(got->rfind(':') + 1));
}

int subscribe(int port, const std::string& place) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  must(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0, "connect");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string req = "GET /s?place=" + place + " HTTP/1.1\r\nHost: b\r\nAccept: text/event-stream\r\n\r\n";
  must(::write(fd, req.data(), req.size()) == ssize_t(req.size()), "send");
  return fd;
}

size_t subscribers(const std::string& place) {
  std::shared_lock g(streamsLock());
  auto* ps = streamsOf(place);
  return ps ? ps->subs.size() : 0;
}

// ---- latency: write -> "tree" at a subscriber, beside inotify + one git ls-files ----

// treeWaiter reads one subscriber's stream and notes when a "tree" event naming a path arrives.
struct treeWaiter {
  int fd;
  std::string buf;

  // waitPath reads until the stream shows path in a "tree" event; false after the deadline.
  bool waitPath(const std::string& path, clock_::time_point& seen) {
    std::string want = "\"" + path + "\"";
    auto end = clock_::now() + 10s;
    for (;;) {
      size_t at = buf.find(want);
      if (at != std::string::npos && buf.rfind("\"tree\"") != std::string::npos) {
        buf.clear();
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_::now()).count());
      if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
      char tmp[65536];
      ssize_t n = ::read(fd, tmp, sizeof tmp);
      if (n <= 0) return false;
      seen = clock_::now();
      buf.append(tmp, size_t(n));
    }
  }
};

void writeOne(const std::string& path) { must(writeAtomic(path, "a change\n", 0644).has_value(), "write"); }

// floorOnce: a write in a folder of its own, its notification read, then one stamping of the tree
// the keeper keeps (what its scan does first). bare is the notification alone.
double floorOnce(const std::string& tree, const std::string& at, const std::string& name, double& bare) {
  int in = ::inotify_init1(IN_CLOEXEC);
  must(in >= 0 && ::inotify_add_watch(in, at.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0, "inotify");
  writeOne(at + "/" + name);
  auto written = clock_::now();
  alignas(inotify_event) char buf[4096];
  for (bool got = false; !got;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    must(n > 0, "inotify read");
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      if (ev->len && name == ev->name) got = true;
      p += sizeof(inotify_event) + ev->len;
    }
  }
  auto noticed = clock_::now();
  must(treeStamps(tree).ok, "stamps");
  auto t1 = clock_::now();
  ::close(in);
  bare = ms(noticed - written);
  return ms(t1 - written);
}

// The kinds of folder measured: linked to the cloud (kept, watched all along), a plain git folder
// (away: neither in a house nor linked), and a folder without git (away too).
enum class folderKind { kept, plain, none };

const char* kindName(folderKind k) {
  return k == folderKind::kept ? "linked git folder" : k == folderKind::plain ? "plain git folder" : "folder without git";
}

void latency(int port, int rounds, int files, folderKind kind) {
  char name[] = "/tmp/keeper-bench-XXXXXX";
  std::string dir = fs::canonical(::mkdtemp(name)).string();
  char floorName[] = "/tmp/keeper-floor-XXXXXX";
  std::string floorDir = fs::canonical(::mkdtemp(floorName)).string();
  if (kind != folderKind::none) git(dir, {"init", "-q", "-b", "main"});
  for (int i = 0; i < files; i++) {
    fs::create_directories(dir + "/d" + std::to_string(i % 20));
    std::ofstream(dir + "/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".md") << "file " << i << "\n";
  }
  fs::create_directories(dir + "/w");
  if (kind != folderKind::none) {
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "files"});
  }
  if (kind == folderKind::kept) git(dir, {"remote", "add", "quorbel", "https://cloud.invalid/r.git"});

  std::string key = std::string("bench-latency-") + std::to_string(int(kind));
  addRoot(key, dir);
  auto k = attend(key);
  must(k != nullptr, "no keeper");
  treeWaiter sub{subscribe(port, key), ""};
  auto settled = clock_::now() + 20s;
  while (!(watched(key) && !k->dirty && subscribers(key) == 1)) {
    must(clock_::now() < settled, "keeper never settled (or its folder is not watched)");
    std::this_thread::sleep_for(20ms);
  }

  std::vector<double> keep, floor, bare;
  int lost = 0;
  for (int i = 0; i < rounds; i++) {
    std::string file = "k" + std::to_string(i) + ".md";
    writeOne(dir + "/w/" + file);
    auto t0 = clock_::now();
    clock_::time_point seen;
    if (sub.waitPath("w/" + file, seen)) keep.push_back(ms(seen - t0));
    else lost++;
    double b = 0;
    floor.push_back(floorOnce(dir, floorDir, "f" + std::to_string(i) + ".md", b));
    bare.push_back(b);
    // Writes a second apart: the keeper scans at most once a second while wake-ups keep coming.
    std::this_thread::sleep_for(1100ms);
  }
  double k50 = percentile(keep, .5), k99 = percentile(keep, .99);
  double f50 = percentile(floor, .5), f99 = percentile(floor, .99);
  std::printf("latency, %s: write -> \"tree\" at a subscriber, %d rounds, %d files in the folder\n",
              kindName(kind), rounds, files);
  std::printf("  keeper   p50 %7.2f ms   p99 %7.2f ms   (%d not seen)\n", k50, k99, lost);
  std::printf("  floor    p50 %7.2f ms   p99 %7.2f ms   (inotify event + one stamping of the folder)\n", f50, f99);
  std::printf("  inotify  p50 %7.3f ms   p99 %7.3f ms   (the bare notification)\n", percentile(bare, .5),
              percentile(bare, .99));
  std::printf("  ratio    p50 %.2fx (goal <= 2x)   p99 %.2fx\n", k50 / f50, k99 / f99);
  ::close(sub.fd);
  dropRoot(key);
  fs::remove_all(dir);
  fs::remove_all(floorDir);
}

// ---- fan-out: one place, many subscribers over the server ----

// fanout emits events on one place with count subscribers, never more than window of them ahead of
// the slowest subscriber, and prints the delivery rates and memory.
void fanout(int port, int count, int events, int window) {
  rlimit l{};
  getrlimit(RLIMIT_NOFILE, &l);
  l.rlim_cur = l.rlim_max;
  setrlimit(RLIMIT_NOFILE, &l);
  must(rlim_t(count) * 2 + 64 < l.rlim_cur, "too few file descriptors for that many subscribers");

  std::string place = "bench-fanout-" + std::to_string(window);
  long rssBefore = statusKiB("VmRSS:");
  std::vector<int> fds;
  for (int i = 0; i < count; i++) fds.push_back(subscribe(port, place));
  auto up = clock_::now() + 30s;
  while (subscribers(place) < size_t(count)) {
    must(clock_::now() < up, "subscribers never all arrived");
    std::this_thread::sleep_for(10ms);
  }
  long rssSubscribed = statusKiB("VmRSS:");

  // One reader thread counts "data: " frames per subscriber; the first is "connected".
  std::vector<std::atomic<int64_t>> got(static_cast<size_t>(count));
  std::atomic<bool> done{false};
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (int i = 0; i < count; i++) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = uint32_t(i);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[size_t(i)], &ev);
  }
  std::thread reader([&] {
    std::vector<std::string> tail(static_cast<size_t>(count));
    epoll_event evs[256];
    char buf[65536];
    while (!done) {
      int n = ::epoll_wait(ep, evs, 256, 50);
      for (int e = 0; e < n; e++) {
        size_t i = evs[e].data.u32;
        ssize_t r = ::read(fds[i], buf, sizeof buf);
        if (r <= 0) {
          ::epoll_ctl(ep, EPOLL_CTL_DEL, fds[i], nullptr);
          continue;
        }
        std::string text = tail[i] + std::string(buf, size_t(r));
        int64_t frames = 0;
        for (size_t at = text.find("data: "); at != std::string::npos; at = text.find("data: ", at + 6)) frames++;
        got[i] += frames;
        tail[i] = text.substr(text.size() > 5 ? text.size() - 5 : 0);
      }
    }
  });

  auto delivered = [&] {
    int64_t least = INT64_MAX, total = 0;
    for (auto& g : got) {
      least = std::min<int64_t>(least, g - 1);
      total += g - 1;
    }
    return std::pair{least, total};
  };
  boost::json::object ev{{"paths", boost::json::array{"notes/plan.md"}}};
  auto t0 = clock_::now();
  clock_::duration inEmit{};
  int sent = 0;
  while (sent < events) {
    while (sent < events && sent - delivered().first < window) {
      auto e0 = clock_::now();
      emit(place, "tree", ev);
      inEmit += clock_::now() - e0;
      sent++;
    }
    if (subscribers(place) < size_t(count)) break;  // someone was dropped: stop and report it
    std::this_thread::sleep_for(100us);  // leave the cores to the server and the reader
  }
  auto until = clock_::now() + 30s;
  while (delivered().first < sent && clock_::now() < until && subscribers(place) == size_t(count))
    std::this_thread::sleep_for(1ms);
  auto t1 = clock_::now();
  auto [least, total] = delivered();
  long rssAfter = statusKiB("VmRSS:"), peak = statusKiB("VmHWM:");
  done = true;
  reader.join();

  double secs = ms(t1 - t0) / 1000;
  std::printf("fan-out: one place, %d subscribers over the server, %d events (at most %d ahead)\n", count,
              sent, window);
  std::printf("  events fully delivered/s %10.0f\n", double(least) / secs);
  std::printf("  messages delivered/s     %10.0f   (%lld in %.2f s; %zu of %d subscribers left)\n",
              double(total) / secs, static_cast<long long>(total), secs, subscribers(place), count);
  std::printf("  time in emit (queueing to every subscriber) %.2f s of %.2f s\n", ms(inEmit) / 1000, secs);
  std::printf("  memory: VmRSS %ld KiB before, %ld KiB with subscribers (%.1f KiB each, both socket ends in "
              "this process), %ld KiB after; peak %ld KiB\n",
              rssBefore, rssSubscribed, double(rssSubscribed - rssBefore) / count, rssAfter, peak);
  for (int fd : fds) ::close(fd);
  ::close(ep);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  int subs = argc > 2 ? std::atoi(argv[2]) : 1000;
  int events = argc > 3 ? std::atoi(argv[3]) : 10000;
  must(!gitFound().empty(), "git not found");
  double load[3] = {};
  if (getloadavg(load, 3) > 0) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  int port = startServer();
  for (auto kind : {folderKind::kept, folderKind::plain, folderKind::none}) latency(port, rounds, 1000, kind);
  // Within a subscriber queue's 64 messages, as a client that reads slowly could be; then deeper,
  // leaning on the connection's own send buffer.
  fanout(port, subs, events, 48);
  fanout(port, subs, events, 1024);
  return 0;
}
