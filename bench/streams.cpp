// streams: what 10,000 open, idle event streams cost the one-port server in memory and threads.
// Each client sends a GET, the handler keeps its response open after one comment, and the process's
// VmRSS and thread count are read before and after.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/http.h"
#include "base/server.h"

namespace {

using namespace vasp;
using clock_ = std::chrono::steady_clock;

constexpr int defaultStreams = 10000;
constexpr rlim_t wantFiles = 25000;
constexpr int window = 512;  // connections under way at once: well inside the listen backlog
constexpr int tries = 3;     // a connection refused or reset is retried this often

// The kept responses: a stream stays open while its handle is held here.
std::mutex keptMu;
std::vector<std::shared_ptr<response>> kept;
std::atomic<int> goneStreams{0};

void keepStream(response& w, request& r) {
  r.onGone([] { goneStreams++; });
  w.head().set("Content-Type", "text/event-stream");
  w.head().set("Cache-Control", "no-cache");
  w.write(": open\n\n");
  w.flush();
  auto k = w.keep();
  std::lock_guard g(keptMu);
  kept.push_back(std::move(k));
}

struct procStatus {
  long rssKiB = -1, hwmKiB = -1;
  int threads = -1;
};

// readStatus reads VmRSS, VmHWM and Threads of a process ("self" or a pid); -1 where unreadable.
procStatus readStatus(const std::string& pid) {
  procStatus s;
  std::ifstream in("/proc/" + pid + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") in >> s.rssKiB;
    else if (key == "VmHWM:") in >> s.hwmKiB;
    else if (key == "Threads:") in >> s.threads;
    in.ignore(1 << 20, '\n');
  }
  return s;
}

// raiseFiles lifts the soft descriptor limit towards want, and the hard one too where permitted.
// It returns the soft limit in force afterwards.
rlim_t raiseFiles(rlim_t want) {
  rlimit l{};
  getrlimit(RLIMIT_NOFILE, &l);
  if (l.rlim_max != RLIM_INFINITY && l.rlim_max < want) {
    rlimit up{want, want};
    if (setrlimit(RLIMIT_NOFILE, &up) == 0) return want;
  }
  l.rlim_cur = l.rlim_max == RLIM_INFINITY || l.rlim_max >= want ? want : l.rlim_max;
  setrlimit(RLIMIT_NOFILE, &l);
  getrlimit(RLIMIT_NOFILE, &l);
  return l.rlim_cur;
}

struct opened {
  int streams = 0, failed = 0, retries = 0;
  double seconds = 0;
};

// One client end: connecting, then waiting for the first bytes of the answer.
struct conn {
  int fd = -1;
  bool connecting = true;
  int got = 0, tried = 0;
  char head[16] = {};
};

// openStreams opens n connections to 127.0.0.1:port, sends a GET on each and waits until each has
// the start of a 200 answer; the sockets stay open (and are returned in fds) so the streams stay up.
// It gives up after two minutes.
result<opened> openStreams(int port, int n, std::vector<int>& fds) {
  static const char get[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
  static const char ok[] = "HTTP/1.1 200";
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return fail(std::string("epoll: ") + std::strerror(errno));
  std::vector<conn> cs(n);
  opened out;
  auto start = clock_::now(), deadline = start + std::chrono::minutes(2);
  int next = 0, busy = 0, settled = 0;
  std::string firstError;

  auto dial = [&](int i) -> bool {
    auto& c = cs[i];
    int tried = c.tried + 1;
    c = conn{};
    c.tried = tried;
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      if (firstError.empty()) firstError = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 && errno != EINPROGRESS) {
      if (firstError.empty()) firstError = std::string("connect: ") + std::strerror(errno);
      close(c.fd);
      c.fd = -1;
      return false;
    }
    epoll_event e{.events = EPOLLOUT, .data = {.u32 = static_cast<uint32_t>(i)}};
    epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
    return true;
  };
  // drop ends a failed attempt: it is dialled again while tries remain, else counted as failed.
  auto drop = [&](int i, const char* why) {
    auto& c = cs[i];
    if (c.fd >= 0) {
      epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
      close(c.fd);
      c.fd = -1;
    }
    if (firstError.empty()) firstError = why;
    if (c.tried < tries && dial(i)) {
      out.retries++;
      return;
    }
    out.failed++;
    busy--;
    settled++;
  };

  while (settled < n) {
    while (busy < window && next < n) {
      int i = next++;
      busy++;
      if (!dial(i)) {
        out.failed++;
        busy--;
        settled++;
      }
    }
    if (clock_::now() > deadline) break;
    epoll_event evs[256];
    int k = epoll_wait(ep, evs, 256, 1000);
    if (k < 0 && errno != EINTR) return fail(std::string("epoll_wait: ") + std::strerror(errno));
    for (int j = 0; j < k; j++) {
      int i = static_cast<int>(evs[j].data.u32);
      auto& c = cs[i];
      if (c.connecting) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0 || (evs[j].events & (EPOLLERR | EPOLLHUP))) {
          drop(i, "connect failed");
          continue;
        }
        // A fresh socket's send buffer takes the whole request at once.
        if (send(c.fd, get, sizeof get - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof get - 1)) {
          drop(i, "send failed");
          continue;
        }
        c.connecting = false;
        epoll_event e{.events = EPOLLIN, .data = {.u32 = static_cast<uint32_t>(i)}};
        epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
        continue;
      }
      ssize_t m = recv(c.fd, c.head + c.got, sizeof ok - 1 - c.got, 0);
      if (m < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (m <= 0) {
        drop(i, "connection closed before the answer");
        continue;
      }
      c.got += static_cast<int>(m);
      if (c.got < static_cast<int>(sizeof ok - 1)) continue;
      if (std::memcmp(c.head, ok, sizeof ok - 1) != 0) {
        drop(i, "answer was not 200");
        continue;
      }
      epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
      fds.push_back(c.fd);
      out.streams++;
      busy--;
      settled++;
    }
  }
  close(ep);
  out.seconds = std::chrono::duration<double>(clock_::now() - start).count();
  if (out.failed > 0 || out.streams < n)
    std::fprintf(stderr, "streams: %d of %d opened (%d failed, first error: %s)\n", out.streams, n, out.failed,
                 firstError.empty() ? "timed out" : firstError.c_str());
  return out;
}

double mib(long kib) { return kib / 1024.0; }

// report prints the figures and whether they meet the goals; it returns the exit status.
int report(int n, const opened& o, const procStatus& before, const procStatus& after, const procStatus* client) {
  int open;
  {
    std::lock_guard g(keptMu);
    open = static_cast<int>(kept.size()) - goneStreams.load();
  }
  long total = after.rssKiB + (client ? client->rssKiB : 0);
  int grown = after.threads - before.threads;
  std::printf("streams opened         %d of %d in %.2f s (%d retried, %d failed); open on the server: %d\n",
              o.streams, n, o.seconds, o.retries, o.failed, open);
  std::printf("server VmRSS           before %.1f MiB, after %.1f MiB, %.1f KiB per stream (VmHWM %.1f MiB)\n",
              mib(before.rssKiB), mib(after.rssKiB),
              o.streams ? double(after.rssKiB - before.rssKiB) / o.streams : 0.0, mib(after.hwmKiB));
  if (client)
    std::printf("client process VmRSS   %.1f MiB (client ends ran in a child process)\n", mib(client->rssKiB));
  std::printf("threads                before %d, after %d\n", before.threads, after.threads);
  bool memOk = total < 500 * 1024, threadsOk = grown * 100 < n;
  std::printf("goal: under 500 MiB    %.1f MiB total: %s\n", mib(total), memOk ? "met" : "MISSED");
  std::printf("goal: no thread/stream %d more threads for %d streams: %s\n", grown, o.streams,
              threadsOk ? "met" : "MISSED");
  return o.streams == n && open == n && memOk && threadsOk ? 0 : 1;
}

// runShared opens the client ends in this process, next to the server.
int runShared(int n) {
  auto addr = serve("127.0.0.1:0", keepStream);
  if (!addr) {
    std::fprintf(stderr, "streams: %s\n", addr.error().text().c_str());
    return 1;
  }
  int port = std::atoi(addr->substr(addr->rfind(':') + 1).c_str());
  auto before = readStatus("self");
  std::vector<int> fds;
  auto o = openStreams(port, n, fds);
  if (!o) {
    std::fprintf(stderr, "streams: %s\n", o.error().text().c_str());
    return 1;
  }
  auto after = readStatus("self");
  return report(n, *o, before, after, nullptr);
}

// runSplit is for a hard descriptor limit too low for both ends in one process: the client ends
// run in a child forked before the server starts any thread, and each process holds n sockets.
int runSplit(int n) {
  int toChild[2], toParent[2];
  if (pipe2(toChild, O_CLOEXEC) < 0 || pipe2(toParent, O_CLOEXEC) < 0) {
    std::perror("streams: pipe");
    return 1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("streams: fork");
    return 1;
  }
  if (pid == 0) {
    close(toChild[1]);
    close(toParent[0]);
    int port = 0;
    if (read(toChild[0], &port, sizeof port) != sizeof port) _exit(1);
    std::vector<int> fds;
    auto o = openStreams(port, n, fds);
    opened r = o ? *o : opened{.failed = n};
    if (write(toParent[1], &r, sizeof r) != sizeof r) _exit(1);
    char c;
    while (read(toChild[0], &c, 1) > 0) {  // hold the streams open until the parent is done
    }
    _exit(0);
  }
  close(toChild[0]);
  close(toParent[1]);
  auto addr = serve("127.0.0.1:0", keepStream);
  if (!addr) {
    std::fprintf(stderr, "streams: %s\n", addr.error().text().c_str());
    kill(pid, SIGKILL);
    return 1;
  }
  int port = std::atoi(addr->substr(addr->rfind(':') + 1).c_str());
  auto before = readStatus("self");
  opened o;
  if (write(toChild[1], &port, sizeof port) != sizeof port || read(toParent[0], &o, sizeof o) != sizeof o) {
    std::fprintf(stderr, "streams: the client process failed\n");
    kill(pid, SIGKILL);
    return 1;
  }
  auto after = readStatus("self");
  auto client = readStatus(std::to_string(pid));
  int status = report(n, o, before, after, &client);
  close(toChild[1]);
  waitpid(pid, nullptr, 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : defaultStreams;
  if (n <= 0) {
    std::fprintf(stderr, "usage: streams [count]\n");
    return 2;
  }
  // Both ends of every stream hold a descriptor here, plus a few for the process itself.
  rlim_t need = std::max<rlim_t>(wantFiles, 2 * rlim_t(n) + 64);
  rlim_t have = raiseFiles(need);
  int status;
  if (have >= 2 * rlim_t(n) + 64) {
    status = runShared(n);
  } else if (have >= rlim_t(n) + 64) {
    std::printf("descriptor limit %lu (the hard limit) is short of the %lu asked for: client ends go to a child process\n",
                static_cast<unsigned long>(have), static_cast<unsigned long>(need));
    status = runSplit(n);
  } else {
    std::fprintf(stderr, "streams: descriptor limit %lu is too low for %d streams\n", static_cast<unsigned long>(have), n);
    return 1;
  }
  std::fflush(stdout);
  // The server's event loops run for the life of the process and are never stopped, so the program
  // leaves without running static destructors under them.
  std::_Exit(status);
}
