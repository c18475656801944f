// The timer thread: a queue ordered by due time, and one thread that sleeps until the next is due.
#include "base/timer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace vasp {

namespace {

using clock = std::chrono::steady_clock;

struct entry : timer {
  clock::time_point due;
  std::function<void()> f;
  std::atomic<bool> off{false};
  void cancel() override { off = true; }
};

// The priority queue keeps its greatest element on top, so ordering by a later due time puts the
// earliest due entry there.
struct later {
  bool operator()(const std::shared_ptr<entry>& a, const std::shared_ptr<entry>& b) const { return a->due > b->due; }
};

struct wheel {
  std::mutex mu;
  std::condition_variable cv;
  std::priority_queue<std::shared_ptr<entry>, std::vector<std::shared_ptr<entry>>, later> q;

  wheel() { std::thread([this] { run(); }).detach(); }

  // The lock is held except while a callback runs. Each wake-up re-reads the top, since an earlier
  // entry may have been pushed meanwhile. A cancelled entry stays queued until it is due and is
  // then dropped unrun.
  void run() {
    std::unique_lock g(mu);
    for (;;) {
      if (q.empty()) {
        cv.wait(g);
        continue;
      }
      auto next = q.top();
      if (clock::now() < next->due) {
        cv.wait_until(g, next->due);
        continue;
      }
      q.pop();
      if (next->off) continue;
      // Unlocking before the call lets a callback schedule another timer through after without
      // deadlocking on mu.
      g.unlock();
      auto f = std::move(next->f);
      f();
      g.lock();
    }
  }
};

wheel& theWheel() {
  static auto* w = new wheel;  // lives as long as the process
  return *w;
}

}  // namespace

std::shared_ptr<timer> after(std::chrono::milliseconds d, std::function<void()> f) {
  auto e = std::make_shared<entry>();
  e->due = clock::now() + d;
  e->f = std::move(f);
  auto& w = theWheel();
  {
    std::lock_guard g(w.mu);
    // The thread is woken only when the new entry becomes the earliest. With the top due in 5s and
    // a new one due in 1s, it wakes and re-aims its wait.
    bool first = w.q.empty() || e->due < w.q.top()->due;
    w.q.push(e);
    if (first) w.cv.notify_one();
  }
  return e;
}

}  // namespace vasp
