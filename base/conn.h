// Private to the server: the stream types and entry points the listener hands connections to.
// Only the server's own translation units include this (it pulls in Asio, Beast and OpenSSL).
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/http.h"
#include "base/server.h"

namespace vasp::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using tlsStream = asio::ssl::stream<tcp::socket>;

// onLoop is true on connection threads, where nothing may wait for a client.
extern thread_local bool onLoop;

struct handlerPool;

// headerRoom is how large a read buffer may grow: a whole header block at its limit (64 KiB) and
// what follows it in the same reads.
inline constexpr size_t headerLimit = 64 << 10;
inline constexpr size_t headerRoom = headerLimit + (16 << 10);

// served is what a connection needs to answer requests.
struct served {
  handler h;
  std::function<bool(const request&)> quick;
  limits lim;
  std::shared_ptr<handlerPool> pool;
};

// work runs f on one of s's handler threads: handlers may block (git, disk), connection threads
// never do. When every thread is busy and no more may start (or the system refuses one), work gives
// false and leaves f as it was, so the caller can answer 503 with what f holds.
bool work(const served& s, std::function<void()>& f);

// busy answers w with 503 "server busy"; the connection stays up.
void busy(response& w);

// serveH1 answers HTTP/1.1 requests on a plain or TLS stream; buf may already hold bytes read.
void serveH1(std::shared_ptr<tcp::socket> s, boost::beast::flat_buffer buf, const served& h);
void serveH1(std::shared_ptr<tlsStream> s, boost::beast::flat_buffer buf, const served& h);
// serveH2 answers HTTP/2 on a TLS stream that negotiated "h2".
void serveH2(std::shared_ptr<tlsStream> s, const served& h);

// departure is the part of an exchange both HTTP versions share: its lock, and the signal that the
// client went away, with the callbacks waiting for it.
struct departure {
  std::mutex mu;
  std::condition_variable cv;
  bool left = false;
  std::vector<std::function<void()>> goneFns;

  bool isGone() {
    std::lock_guard g(mu);
    return left;
  }
  // whenGone runs f once the client is gone: at once if it already is.
  void whenGone(std::function<void()> f) {
    std::unique_lock g(mu);
    if (left) {
      g.unlock();
      f();
      return;
    }
    goneFns.push_back(std::move(f));
  }
  // leave marks the client gone and wakes everyone waiting on it; called on the loop thread.
  void leave() {
    std::vector<std::function<void()>> fns;
    {
      std::lock_guard g(mu);
      if (left) return;
      left = true;
      fns.swap(goneFns);
    }
    cv.notify_all();
    for (auto& f : fns) f();
  }
};

// shared by both versions: what every response carries and how request paths are read
bool splitTarget(request& r);

}  // namespace vasp::net
