// Spreading a job's pieces over the helper threads: every piece runs once, whatever the number of
// helpers, and jobs posted side by side from many threads all finish whole.
#include "base/spread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vasp {
namespace {

TEST(spread, runsEveryPieceOnceAndReturnsWhenAllRan) {
  for (size_t helpers : {0, 1, 3, 50}) {
    for (size_t pieces : {0, 1, 2, 7, 1000}) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(pieces) + " pieces");
      std::vector<std::atomic<int>> ran(pieces);
      spread(pieces, helpers, [&](size_t i) { ran[i].fetch_add(1); });
      for (size_t i = 0; i < pieces; i++) ASSERT_EQ(ran[i].load(), 1) << "piece " << i;
    }
  }
}

TEST(spread, jobsFromManyThreadsAtOnceEachFinishWhole) {
  constexpr size_t callers = 8, pieces = 64;
  std::vector<std::vector<std::atomic<int>>> ran(callers);
  for (auto& r : ran) r = std::vector<std::atomic<int>>(pieces);
  std::vector<std::thread> threads;
  for (size_t c = 0; c < callers; c++)
    threads.emplace_back([&, c] {
      for (int round = 0; round < 20; round++) spread(pieces, 3, [&](size_t i) { ran[c][i].fetch_add(1); });
    });
  for (auto& t : threads) t.join();
  for (size_t c = 0; c < callers; c++)
    for (size_t i = 0; i < pieces; i++) ASSERT_EQ(ran[c][i].load(), 20) << "caller " << c << " piece " << i;
}

}  // namespace
}  // namespace vasp
