// The link hand-over socket.
#include "shell/platform/linux/handover.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vasp {

namespace {

bool addressOf(const std::string& path, sockaddr_un& a) {
  a = {};
  a.sun_family = AF_UNIX;
  // sun_path needs room for a terminating zero, which the zeroing above leaves in place, so a path
  // exactly as long as sun_path is refused.
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.data(), path.size());
  return true;
}

// waitFor polls fd for events until the deadline; false when it passed.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is recomputed on each pass, so polls interrupted by a signal retry without
    // stretching the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, int(left.count()));
    if (n > 0) return true;
    // A timeout (n == 0) loops back and fails on the deadline check; only EINTR retries a failed
    // poll.
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool sendLink(const std::string& socket, const std::string& path) {
  sockaddr_un a;
  if (!addressOf(socket, a)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool took = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    size_t at = 0;
    while (at < path.size()) {
      // MSG_NOSIGNAL makes a vanished listener an error here instead of a SIGPIPE that would end
      // the shell.
      ssize_t n = ::send(fd, path.data() + at, path.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The write side shut above lets acceptLink's read loop see end of stream; the link counts
    // only if all bytes went out and a '1' comes back within 5 s.
    char ok = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    took = at == path.size() && waitFor(fd, POLLIN, deadline) && ::read(fd, &ok, 1) == 1 && ok == '1';
  }
  ::close(fd);
  return took;
}

int listenLinks(const std::string& path) {
  sockaddr_un a;
  if (!addressOf(path, a)) return -1;
  // Non-blocking, so accept4 returns at once when no connection is pending instead of stalling the
  // caller.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  // A socket file left by an earlier run is unlinked above, since bind fails on an existing path.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

std::optional<linkCall> acceptLink(int listener) {
  int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) return std::nullopt;
  // Links come only from this user's own programs.
  ucred who{};
  socklen_t len = sizeof who;
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &who, &len) != 0 || who.uid != ::getuid()) {
    ::close(conn);
    return std::nullopt;
  }
  linkCall call{conn, ""};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char buf[4096];
  // The size cap is checked before each read, so a path can exceed 65536 bytes by up to one
  // buffer.
  while (call.path.size() < 65536 && waitFor(conn, POLLIN, deadline)) {
    ssize_t n = ::read(conn, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    call.path.append(buf, size_t(n));
  }
  if (call.path.empty()) {
    ::close(conn);
    return std::nullopt;
  }
  // The connection stays open in the call; answerLink must reply and close it.
  return call;
}

// This '1' is what sendLink waits for; a failed send only makes the sender time out.
void answerLink(const linkCall& call) {
  (void)!::send(call.conn, "1", 1, MSG_NOSIGNAL);
  ::close(call.conn);
}

}  // namespace vasp
