// A connection's deadline that is cheap to move: setting it writes a time, and its one timer wakes
// at most once for each time it was due to look, rather than being re-armed on every request.
// Private to the server's translation units (it pulls in Asio).
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace vasp::net {

class deadline {
 public:
  using clock = std::chrono::steady_clock;

  // passed runs on the connection's loop once a deadline set has passed unchanged.
  template <class Executor>
  deadline(const Executor& ex, std::function<void()> passed) : timer_(ex), passed_(std::move(passed)) {}

  // set makes the deadline d from now; owner is kept alive while the timer waits. Loop thread only.
  void set(std::chrono::milliseconds d, std::shared_ptr<void> owner) {
    due_ = clock::now() + d;
    if (waiting_ && at_ <= due_) return;  // the timer wakes before it and looks again
    wait(std::move(owner));
  }
  // clear takes the deadline away; a waiting timer finds nothing when it wakes.
  void clear() { due_ = {}; }
  // stop clears and lets the owner go at once.
  void stop() {
    due_ = {};
    ++gen_;
    waiting_ = false;
    timer_.cancel();
  }

 private:
  void wait(std::shared_ptr<void> owner) {
    waiting_ = true;
    at_ = due_;
    timer_.expires_at(at_);
    timer_.async_wait([this, owner, n = ++gen_](boost::system::error_code ec) mutable {
      if (n != gen_) return;  // a later wait took over
      waiting_ = false;
      if (ec || due_ == clock::time_point{}) return;
      if (clock::now() >= due_) return passed_();
      wait(std::move(owner));
    });
  }

  boost::asio::steady_timer timer_;
  std::function<void()> passed_;
  clock::time_point due_{}, at_{};
  bool waiting_ = false;
  unsigned gen_ = 0;
};

}  // namespace vasp::net
