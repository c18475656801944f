// The trimmer: a timer every two seconds compares the work counter with what it saw last time.
#include "base/trim.h"

#include <malloc.h>

#include <atomic>
#include <chrono>

#include "base/timer.h"

namespace vasp {

namespace {

std::atomic<uint64_t> work{0};

void watch(uint64_t seen, bool worked) {
  after(std::chrono::seconds(2), [seen, worked] {
    uint64_t now = work.load(std::memory_order_relaxed);
    if (now == seen && worked) malloc_trim(0);  // the burst is over
    watch(now, now != seen);
  });
}

}  // namespace

void busyNow() { work.fetch_add(1, std::memory_order_relaxed); }

void trimWhenQuiet() {
  static const bool started = [] {
    watch(work.load(), false);
    return true;
  }();
  (void)started;
}

}  // namespace vasp
