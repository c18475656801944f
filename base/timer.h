// One-shot timers on one shared thread, so that thousands of streams, presence decays and keepers
// can wait for a moment without a thread each.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vasp {

// timer is a scheduled call; cancel stops it if it has not run yet.
class timer {
 public:
  virtual ~timer() = default;
  virtual void cancel() = 0;
};

// after runs f once, on the timer thread, when d has passed, unless the timer is cancelled first.
// f must not block: it runs before every later timer. This cannot fail.
std::shared_ptr<timer> after(std::chrono::milliseconds d, std::function<void()> f);

}  // namespace vasp
