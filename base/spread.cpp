// The helper threads behind spread: started on first use, never stopped, each taking pieces of the
// oldest job that still has some.
#include "base/spread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vasp {

namespace {

constexpr size_t mostHelpers = 3;

// job is one call of spread. Its work lives on the caller's stack: a thread calls it only for a piece
// it took, and the caller returns only once every piece taken has run.
struct job {
  const std::function<void(size_t)>* work;
  size_t pieces;
  std::atomic<size_t> next{0}, done{0};
  std::mutex mu;
  std::condition_variable finished;

  // run takes pieces until none are left.
  void run() {
    for (;;) {
      size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= pieces) return;
      (*work)(i);
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) {
        std::lock_guard g(mu);
        finished.notify_all();
      }
    }
  }
  bool left() const { return next.load(std::memory_order_relaxed) < pieces; }
};

class helperPool {
 public:
  // post offers j to up to n helpers, starting helpers up to n first.
  void post(const std::shared_ptr<job>& j, size_t n) {
    std::lock_guard g(mu_);
    while (started_ < std::min(n, mostHelpers)) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error&) {
        break;  // the process is at its limit of threads; the caller does the work
      }
      started_++;
    }
    if (started_ == 0) return;
    jobs_.push_back(j);
    for (size_t i = 0; i < std::min(n, started_); i++) wake_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::shared_ptr<job> j;
      {
        std::unique_lock g(mu_);
        for (;;) {
          while (!jobs_.empty() && !jobs_.front()->left()) jobs_.pop_front();
          if (!jobs_.empty()) break;
          wake_.wait(g);
        }
        j = jobs_.front();
      }
      j->run();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<job>> jobs_;
  size_t started_ = 0;
};

// The pool is never destroyed: its threads wait on it until the process ends.
helperPool& pool() {
  static helperPool* p = new helperPool;
  return *p;
}

}  // namespace

size_t helpersWorthUsing() {
  // Asking the system reads a file each time; the answer does not change.
  static const size_t n = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()) - 1, mostHelpers);
  return n;
}

void spread(size_t pieces, size_t helpers, const std::function<void(size_t)>& work) {
  if (pieces == 0) return;
  auto j = std::make_shared<job>();
  j->work = &work;
  j->pieces = pieces;
  if (pieces > 1 && helpers > 0) pool().post(j, std::min(helpers, pieces - 1));
  j->run();
  std::unique_lock g(j->mu);
  j->finished.wait(g, [&] { return j->done.load(std::memory_order_acquire) == pieces; });
}

}  // namespace vasp
