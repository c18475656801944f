// Listing a folder of 10,000 files through the disk store (rows, and rows written as JSON) beside its
// peer in the same run: a bare readdir-and-stat loop over the same folder. Prints both ratios at the end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/json.h"
#include "bench/setup.h"
#include "store/disk_store.h"

namespace {

constexpr int files = 10000;

// folder holds the 10,000 files (names with numbers in them, as people name files) for the whole run.
struct folder {
  vasp::benchDir dir{"list"};
  std::string& path = dir.path;
  folder() {
    for (int i = 0; i < files; i++) {
      std::string n = path + "/" + (i % 3 ? "photo " : "Notes-") + std::to_string(i * 7919 % 100000) + ".txt";
      int fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        (void)!::write(fd, n.data(), size_t(i % 64));
        ::close(fd);
      }
    }
  }
};

const folder& shared() {
  static const folder f;
  return f;
}

// The peer: what any listing must do at least, read the entries and stat each one.
void bareReaddirStat(benchmark::State& state) {
  auto& f = shared();
  for (auto _ : state) {
    DIR* d = ::opendir(f.path.c_str());
    int64_t total = 0, n = 0;
    while (auto* e = ::readdir(d)) {
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        total += st.st_size;
        n++;
      }
    }
    ::closedir(d);
    benchmark::DoNotOptimize(total);
    if (n != files + 2) state.SkipWithError("the folder does not hold its files");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * files);
}

void diskStoreRows(benchmark::State& state) {
  vasp::diskStore s(shared().path, "bench");
  for (auto _ : state) {
    auto rows = s.list("");
    if (!rows || rows->size() != size_t(files)) state.SkipWithError("the listing lost rows");
    benchmark::DoNotOptimize(rows->data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * files);
}

void diskStoreRowsJSON(benchmark::State& state) {
  vasp::diskStore s(shared().path, "bench");
  size_t bytes = 0;
  for (auto _ : state) {
    auto rows = s.list("");
    if (!rows) state.SkipWithError("the listing failed");
    std::string json = vasp::toJSON(*rows);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["json_bytes"] = double(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * files);
}

BENCHMARK(bareReaddirStat)->Unit(benchmark::kMillisecond);
BENCHMARK(diskStoreRows)->Unit(benchmark::kMillisecond);
BENCHMARK(diskStoreRowsJSON)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vasp::runBenches(argc, argv, [](auto& t) {
    if (!t.contains("bareReaddirStat")) return;
    auto bare = t["bareReaddirStat"];
    for (auto name : {"diskStoreRows", "diskStoreRowsJSON"})
      if (t.contains(name))
        std::printf("%s / bareReaddirStat: %.2f real, %.2f CPU (goal <= 1.50)\n", name, t[name].real / bare.real,
                    t[name].cpu / bare.cpu);
  });
}
