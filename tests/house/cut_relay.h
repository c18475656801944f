// A loopback relay between a client and a server port, for tests of cut connections: it passes bytes
// both ways untouched (TLS included) and, when told to, cuts every connection once the server has
// sent more than a given number of bytes on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vasp {

class cutRelay {
 public:
  explicit cutRelay(int target) : target_(target) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 64);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    accepting_ = std::thread([this] { acceptAll(); });
  }
  ~cutRelay() {
    stop_ = true;
    accepting_.join();
    std::lock_guard g(mu_);
    for (auto& t : pipes_) t.join();
    ::close(listen_);
  }

  int port = 0;
  // retarget sends new connections to another server port.
  void retarget(int target) { target_ = target; }
  // cutAfter cuts connections whose server side sent more than n bytes; 0 cuts nothing.
  void cutAfter(long n) { cut_ = n; }
  // cuts counts the connections cut so far.
  int cuts() const { return cuts_; }

 private:
  static int dialPort(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(s), -1;
    return s;
  }
  static bool sendAll(int s, const char* p, ssize_t n) {
    while (n > 0) {
      ssize_t k = send(s, p, size_t(n), MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k, n -= k;
    }
    return true;
  }

  void acceptAll() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = dialPort(target_);
      if (server < 0) {
        ::close(client);
        continue;
      }
      std::lock_guard g(mu_);
      pipes_.emplace_back([this, client, server] { pipe(client, server); });
    }
  }

  // pipe runs one connection: a thread per direction, so that neither side waits on the other. A cut,
  // or either side ending, shuts both down.
  void pipe(int client, int server) {
    std::thread up([&] { pass(client, server, false); });
    pass(server, client, true);
    up.join();
    ::close(client);
    ::close(server);
  }
  void pass(int from, int to, bool down) {
    long sent = 0;
    char buf[16384];
    while (!stop_) {
      pollfd p{from, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = recv(from, buf, sizeof buf, 0);
      if (n <= 0) break;
      sent += n;
      if (long cut = cut_; down && cut > 0 && sent > cut) {
        cuts_++;
        break;
      }
      if (!sendAll(to, buf, n)) break;
    }
    ::shutdown(from, SHUT_RDWR);
    ::shutdown(to, SHUT_RDWR);
  }

  int listen_ = -1;
  std::atomic<int> target_;
  std::atomic<long> cut_{0};
  std::atomic<int> cuts_{0};
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  std::mutex mu_;
  std::vector<std::thread> pipes_;
};

}  // namespace vasp
