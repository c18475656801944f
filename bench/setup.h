// What the Google Benchmark programs share: a scratch folder their inputs live in for the run, the
// reporter that keeps the times their ratios are made of, and the main that runs them and prints those
// ratios at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vasp {

// benchDir is a folder under /tmp named after the benchmark, removed with its contents when the run ends.
struct benchDir {
  std::string path;
  explicit benchDir(const std::string& name) {
    std::string pattern = "/tmp/vasp-" + name + "-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path = pattern;
  }
  ~benchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  benchDir(const benchDir&) = delete;
  benchDir& operator=(const benchDir&) = delete;
};

// timeKeeper prints Google Benchmark's usual table and keeps, per benchmark function, the times the
// ratios are made of: real and CPU seconds per iteration, and the "busy_ms" counter when there is one.
// A repeated run keeps its median; a single run its own figures.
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

// runBenches is a benchmark program's main: it runs the benchmarks the command line selects, reporting
// through reporter, then calls summary, which prints the ratios against the peers. Unknown arguments
// end it with 1.
inline int runBenches(int argc, char** argv, benchmark::BenchmarkReporter& reporter,
                      const std::function<void()>& summary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  summary();
  return 0;
}

// The same with a timeKeeper, whose kept times summary gets.
inline int runBenches(int argc, char** argv,
                      const std::function<void(std::map<std::string, timeKeeper::times>& kept)>& summary) {
  timeKeeper keeper;
  return runBenches(argc, argv, keeper, [&] { summary(keeper.kept); });
}

}  // namespace vasp
