// timeKeeper prints Google Benchmark's usual table and keeps, per benchmark function, the times the
// ratios are made of: real and CPU seconds per iteration, and the "busy_ms" counter when there is one.
// A repeated run keeps its median; a single run its own figures.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vasp {

class timeKeeper : public benchmark::ConsoleReporter {
 public:
  struct times {
    double real = 0, cpu = 0, busy = 0;
    bool median = false;
  };
  std::map<std::string, times> kept;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto& r : runs) {
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && (r.run_type != Run::RT_Iteration || r.iterations == 0)) continue;
      auto& t = kept[r.run_name.function_name];
      if (t.median && !median) continue;
      // A median aggregate holds per-iteration times already; a plain run holds its totals.
      double n = median ? 1 : double(r.iterations);
      auto busy = r.counters.find("busy_ms");
      t = {r.real_accumulated_time / n, r.cpu_accumulated_time / n,
           busy == r.counters.end() ? 0 : double(busy->second), median};
    }
  }
};

}  // namespace vasp
