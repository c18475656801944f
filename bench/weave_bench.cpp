// The weave and blob identities on 10 MB texts, each beside its peer in the same run: `git merge-file`
// on the same three texts for the weave (two sides of 1,000 scattered changed lines each), OpenSSL's bare
// SHA-1 of the same bytes for blobID. Figures count the bytes of both woven sides.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/git.h"
#include "bench/setup.h"
#include "outline/blob.h"
#include "outline/weave.h"

namespace {

constexpr size_t size = 10 << 20;
constexpr size_t hunks = 1000;

// texts holds a base of text lines and two sides that each change 1,000 lines of it, scattered over the
// whole file and never next to a line the other side changed (git merges those without a conflict too),
// and the merge both should give.
struct texts {
  std::string base, mine, theirs, both;
  std::string folder;
  texts() {
    std::mt19937 rng(1);
    std::vector<std::string> lines;
    for (size_t n = 0; n < size;) {
      std::string line(20 + rng() % 80, ' ');
      for (auto& c : line) c = rng() % 7 == 0 ? ' ' : char('a' + rng() % 26);
      line += '\n';
      n += line.size();
      lines.push_back(std::move(line));
    }
    std::set<size_t> taken;
    std::vector<int> owner(lines.size());
    for (int who : {1, 2}) {
      for (size_t made = 0; made < hunks;) {
        size_t at = rng() % lines.size();
        if (taken.contains(at) || taken.contains(at + 1) || (at > 0 && taken.contains(at - 1))) continue;
        taken.insert(at);
        owner[at] = who;
        made++;
      }
    }
    for (size_t i = 0; i < lines.size(); i++) {
      std::string changed = (owner[i] == 1 ? "THEIRS " : "MINE ") + lines[i];
      base += lines[i];
      theirs += owner[i] == 1 ? changed : lines[i];
      mine += owner[i] == 2 ? changed : lines[i];
      both += owner[i] ? changed : lines[i];
    }
    char name[] = "/tmp/vasp-weave-bench-XXXXXX";
    folder = mkdtemp(name);
    for (auto [file, text] : {std::pair{"mine", &mine}, {"base", &base}, {"theirs", &theirs}})
      std::ofstream(folder + "/" + file, std::ios::binary) << *text;
  }
  ~texts() { std::filesystem::remove_all(folder); }
};

const texts& shared() {
  static const texts t;
  return t;
}

void weaveTwoTexts(benchmark::State& state) {
  auto& t = shared();
  auto check = vasp::weave(t.base, t.mine, t.theirs);
  if (check.text != t.both || check.clash) state.SkipWithError("the weave lost or misplaced a change");
  for (auto _ : state) {
    auto out = vasp::weave(t.base, t.mine, t.theirs);
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.mine.size() + t.theirs.size()));
}

// The peer: git merging the same three files into its standard output, as a command would.
void gitMergeFilePeer(benchmark::State& state) {
  auto& t = shared();
  std::string git = vasp::gitFound();
  if (git.empty()) return state.SkipWithError("no git");
  std::vector<std::string> args{"merge-file", "-p", t.folder + "/mine", t.folder + "/base", t.folder + "/theirs"};
  auto check = vasp::runFull(git, args);
  if (!check || check->status != 0 || check->out != t.both) return state.SkipWithError("git merged otherwise");
  for (auto _ : state) {
    auto out = vasp::runFull(git, args);
    benchmark::DoNotOptimize(out->out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.mine.size() + t.theirs.size()));
}

void blobIDOf(benchmark::State& state) {
  auto& t = shared();
  for (auto _ : state) benchmark::DoNotOptimize(vasp::blobID(t.base));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.base.size()));
}

// The peer: one SHA-1 of the same bytes, without the header and hex digits.
void sha1Peer(benchmark::State& state) {
  auto& t = shared();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    if (!EVP_Digest(t.base.data(), t.base.size(), md, &len, EVP_sha1(), nullptr)) state.SkipWithError("sha1");
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.base.size()));
}

BENCHMARK(weaveTwoTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(gitMergeFilePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(blobIDOf)->Unit(benchmark::kMillisecond);
BENCHMARK(sha1Peer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vasp::runBenches(argc, argv, [](auto& t) {
    // The speed of the weave over the speed of git merge-file, both in bytes of the sides per second.
    if (t.contains("weaveTwoTexts") && t.contains("gitMergeFilePeer"))
      std::printf("weave / git merge-file: %.2f times the speed, real time (goal >= 1.00)\n",
                  t["gitMergeFilePeer"].real / t["weaveTwoTexts"].real);
    if (t.contains("blobIDOf") && t.contains("sha1Peer"))
      std::printf("blobID / SHA-1: %.2f times the speed\n", t["sha1Peer"].real / t["blobIDOf"].real);
  });
}
