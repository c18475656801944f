// The weave and blob identities on 10 MB texts, each beside its peer in the same run: a plain copy of the
// writer's text for the weave, OpenSSL's bare SHA-1 of the same bytes for blobID.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "bench/setup.h"
#include "outline/blob.h"
#include "outline/weave.h"

namespace {

constexpr size_t size = 10 << 20;

// texts holds a base of text lines and two edits of it: theirs a third of the way in, mine two thirds in.
struct texts {
  std::string base, mine, theirs;
  texts() {
    std::mt19937 rng(1);
    base.resize(size);
    for (size_t i = 0; i < size; i++) base[i] = rng() % 61 == 0 ? '\n' : char('a' + rng() % 26);
    theirs = base;
    theirs.replace(size / 3, 5, "THEIR CHANGE");
    mine = base;
    mine.insert(2 * size / 3, "my change");
  }
};

const texts& shared() {
  static const texts t;
  return t;
}

// weave reads the base twice and each side once; its figure counts the two woven texts.
void weaveTwoTexts(benchmark::State& state) {
  auto& t = shared();
  std::string both = t.mine;
  both.replace(size / 3, 5, "THEIR CHANGE");
  if (vasp::weave(t.base, t.mine, t.theirs) != both) state.SkipWithError("the weave lost a change");
  for (auto _ : state) {
    std::string out = vasp::weave(t.base, t.mine, t.theirs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.mine.size() + t.theirs.size()));
}

// The peer: copying the writer's text into a new string, the least a weave that returns a text can do.
void copyPeer(benchmark::State& state) {
  auto& t = shared();
  for (auto _ : state) {
    std::string out = t.mine;
    benchmark::DoNotOptimize(out.data());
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
BENCHMARK(copyPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(blobIDOf)->Unit(benchmark::kMillisecond);
BENCHMARK(sha1Peer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vasp::runBenches(argc, argv, [](auto&) {});
}
