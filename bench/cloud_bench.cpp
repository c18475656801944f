// The cloud's listings and reads beside their peers in the same run: an account listing of 1,000
// repositories seen by a member of 100 of them against listing the same 1,000 folders with the disk
// store (goal <= 2x); memberRepos over 10,000 repositories in 1,000 accounts, cold and cached (goal:
// cached <= 1 ms); a file read through a cloud repository place against the same read through a local
// place (goal: at least 0.8x the local rate). Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/git.h"
#include "base/ids.h"
#include "base/recorder.h"
#include "bench/setup.h"
#include "cloud/account_store.h"
#include "cloud/accounts.h"
#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/places.h"
#include "cloud/places_changed.h"
#include "cloud/repos.h"
#include "cloud/start.h"
#include "store/disk_store.h"
#include "store/local_place.h"

namespace {

namespace fs = std::filesystem;
using namespace vasp;

void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// fakeRepo lays out what listings read of a repository (its folder, git folder, HEAD and identity)
// without starting git, so that 10,000 of them are made in seconds.
void fakeRepo(const std::string& owner, const std::string& name) {
  std::string git = ownerDir(owner) + "/" + name + "/.git";
  put(git + "/HEAD", "ref: refs/heads/main\n");
  put(git + "/config", "[core]\n\tbare = false\n[quorbel]\n\tid = " + newRepoID() + "\n");
}

struct world {
  std::string root;
  std::string page = std::string(16384, 'p');
  world() {
    char name[] = "/tmp/vasp-cloud-bench-XXXXXX";
    root = mkdtemp(name);
    (void)startCloud(root + "/data");
    (void)createAccount("big", "big@example.com");
    (void)createAccount("viewer", "viewer@example.com");
    for (int i = 0; i < 1000; i++) {
      std::string repo = "repo" + std::to_string(i);
      fakeRepo("big", repo);
      if (i % 10 == 0) put(repoPath({"big", repo}) + "/collaborators", "viewer:view\n");
    }
    // 1,000 more accounts of 9 repositories each: 10,000 repositories in all.
    for (int a = 0; a < 999; a++) {
      std::string owner = "user" + std::to_string(a);
      (void)createAccount(owner, owner + "@example.com");
      for (int i = 0; i < 9; i++) fakeRepo(owner, "r" + std::to_string(i));
      if (a % 50 == 0) put(repoPath({owner, "r0"}) + "/collaborators", "viewer:edit\n");
    }
    // One real repository with a page in it, and the same page in a local folder.
    (void)createBareRepo({"big", "site"});
    put(repoDir({"big", "site"}) + "/page.html", page);
    put(root + "/local/page.html", page);
    (void)gitAt(root + "/local", {"init", "-q"});
    indexRepos();
  }
  ~world() { fs::remove_all(root); }
};

world& shared() {
  static world w;
  return w;
}

void diskListing(benchmark::State& state) {
  shared();
  diskStore s(ownerDir("big"), "@big");
  for (auto _ : state) {
    auto rows = s.list("");
    if (!rows || rows->size() < 1000) state.SkipWithError("the folder does not hold its repositories");
    benchmark::DoNotOptimize(rows->data());
  }
}

void accountListing(benchmark::State& state) {
  shared();
  accountStore s("big", "viewer");
  for (auto _ : state) {
    auto rows = s.list("");
    if (!rows || rows->size() != 100) state.SkipWithError("the member does not see 100 repositories");
    benchmark::DoNotOptimize(rows->data());
  }
}

void memberReposCold(benchmark::State& state) {
  shared();
  for (auto _ : state) {
    placesChanged();
    auto repos = memberRepos("viewer");
    if (repos.size() != 120) state.SkipWithError("the member is not in 120 repositories");
    benchmark::DoNotOptimize(repos.data());
  }
}

void memberReposCached(benchmark::State& state) {
  shared();
  (void)memberRepos("viewer");
  for (auto _ : state) benchmark::DoNotOptimize(memberRepos("viewer").data());
}

template <class P>
void readThrough(benchmark::State& state, P& p, size_t want) {
  for (auto _ : state) {
    auto r = record("GET", "/page.html");
    r.req.values["key"] = "me";
    servePlace(*r.res, r.req, p, "page.html");
    r.res->end();
    if (r.rec->out.size() != want) state.SkipWithError("the page did not come back whole");
  }
}

void localRead(benchmark::State& state) {
  auto& w = shared();
  localPlace p(w.root + "/local", "bench-local");
  readThrough(state, p, w.page.size());
}

void cloudRead(benchmark::State& state) {
  auto& w = shared();
  auto p = placeFor("big/site", "viewer");
  (void)share({"big", "site"}, "big", "viewer", "view");
  p = placeFor("big/site", "viewer");
  if (!p) return state.SkipWithError("the member cannot open the repository");
  readThrough(state, *p, w.page.size());
}

BENCHMARK(diskListing)->Unit(benchmark::kMillisecond);
BENCHMARK(accountListing)->Unit(benchmark::kMillisecond);
BENCHMARK(memberReposCold)->Unit(benchmark::kMillisecond);
BENCHMARK(memberReposCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(localRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(cloudRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return vasp::runBenches(argc, argv, [](auto& t) {
    if (t.contains("diskListing") && t.contains("accountListing"))
      std::printf("accountListing / diskListing: %.2f real, %.2f CPU (goal <= 2.00)\n",
                  t["accountListing"].real / t["diskListing"].real, t["accountListing"].cpu / t["diskListing"].cpu);
    if (t.contains("memberReposCold") && t.contains("memberReposCached"))
      std::printf("memberRepos: cold %.2f ms real (%.2f CPU), cached %.4f ms real (%.4f CPU) (goal: cached <= 1 ms)\n",
                  t["memberReposCold"].real * 1e3, t["memberReposCold"].cpu * 1e3, t["memberReposCached"].real * 1e3,
                  t["memberReposCached"].cpu * 1e3);
    if (t.contains("localRead") && t.contains("cloudRead"))
      std::printf("cloud read rate / local read rate: %.2f real, %.2f CPU (goal >= 0.80)\n",
                  t["localRead"].real / t["cloudRead"].real, t["localRead"].cpu / t["cloudRead"].cpu);
  });
}
