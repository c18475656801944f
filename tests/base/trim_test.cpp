// Freed memory goes back to the system once a burst is over, even where the heap cannot shrink from
// its top.
#include "base/trim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace vasp;
using namespace std::chrono_literals;

namespace {

long rssMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  return 0;
}

// Under the address sanitizer freed memory waits in its quarantine, so resident memory tells nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measuresMemory = false;
#else
constexpr bool measuresMemory = true;
#endif

TEST(trimWhenQuiet, givesABurstsMemoryBackAfterIt) {
  if (!measuresMemory) GTEST_SKIP() << "resident memory means nothing under the address sanitizer";
  trimWhenQuiet();
  long before = rssMiB();
  // 100,000 blocks of 1 KiB, written so they are resident, then all freed but the last, which pins
  // the top of the heap so that free alone cannot hand anything back.
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 100000; i++) {
    blocks.emplace_back(new char[1024]);
    std::fill_n(blocks.back().get(), 1024, char(i));
  }
  auto pin = std::move(blocks.back());
  blocks.clear();
  blocks.shrink_to_fit();
  busyNow();
  long peak = rssMiB();
  ASSERT_GT(peak - before, 80) << "the burst did not make the heap grow";
  auto until = std::chrono::steady_clock::now() + 15s;
  while (rssMiB() > before + 30 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
  EXPECT_LT(rssMiB(), before + 30) << "MiB resident after the burst; at its peak " << peak;
  EXPECT_NE(pin[0], 1);  // the pin lives to here
}

}  // namespace
