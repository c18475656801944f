// Mapped blocks and the few kept between parses. A thread of its own gives back what has been kept too
// long; it runs only while something is kept.
#include "outline/mapped.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#define VASP_MAPPED 1
#endif

namespace vasp {

namespace {

using clock = std::chrono::steady_clock;

struct keptBlock {
  void* at;
  size_t len;
  clock::time_point since;
};

struct keeper {
  std::mutex m;
  std::vector<keptBlock> blocks;
  size_t bytes = 0;
  bool sweeping = false;
};

// Never torn down: the sweeping thread may outlive the exit of main.
keeper& kept() {
  static keeper* k = new keeper;
  return *k;
}

void* mapFresh(size_t len) {
#ifdef VASP_MAPPED
  void* got = mmap(nullptr, len + hugeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) return nullptr;
  auto from = reinterpret_cast<uintptr_t>(got), at = (from + hugeBlock - 1) & ~(hugeBlock - 1);
  if (at > from) munmap(got, at - from);
  munmap(reinterpret_cast<void*>(at + len), from + hugeBlock - at);  // the rest of the slack, never empty
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(at), len, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(at);
#else
  return ::operator new(len, std::align_val_t(hugeBlock), std::nothrow);
#endif
}

void giveBack(void* at, size_t len) noexcept {
#ifdef VASP_MAPPED
  munmap(at, len);
#else
  ::operator delete(at, std::align_val_t(hugeBlock));
  (void)len;
#endif
}

// sweep gives back, every so often, what has been kept for keepFor, and ends when nothing is kept.
void sweep() {
  keeper& k = kept();
  for (bool more = true; more;) {
    std::this_thread::sleep_for(keepFor / 4);
    // Given back under the lock, which costs a few unmaps' time, so that nothing here needs memory.
    std::lock_guard lock(k.m);
    auto now = clock::now();
    std::erase_if(k.blocks, [&](const keptBlock& b) {
      if (now - b.since < keepFor) return false;
      giveBack(b.at, b.len);
      k.bytes -= b.len;
      return true;
    });
    more = !k.blocks.empty();
    k.sweeping = more;
  }
}

// mapBlock gives len bytes (a multiple of hugeBlock) aligned to hugeBlock, or null when the system has
// none to give.
void* mapBlock(size_t len) {
  keeper& k = kept();
  {
    std::lock_guard lock(k.m);
    for (size_t i = k.blocks.size(); i-- > 0;) {
      if (k.blocks[i].len != len) continue;
      void* at = k.blocks[i].at;
      k.bytes -= len;
      k.blocks.erase(k.blocks.begin() + ptrdiff_t(i));
      return at;
    }
  }
  return mapFresh(len);
}

// unmapBlock keeps a block mapBlock gave, or gives it back when too much is kept.
void unmapBlock(void* at, size_t len) noexcept {
  keeper& k = kept();
  bool keep = false, start = false;
  try {
    std::lock_guard lock(k.m);
    if (k.bytes + len <= keepLimit) {
      k.blocks.push_back({at, len, clock::now()});
      k.bytes += len;
      keep = true;
      start = !k.sweeping;
      k.sweeping = true;
    }
  } catch (...) {  // no room to note it down: give it back at once
  }
  if (!keep) {
    giveBack(at, len);
    return;
  }
  if (start) {
    try {
      std::thread(sweep).detach();
    } catch (...) {  // no thread: the blocks wait for the next parse instead
      std::lock_guard lock(k.m);
      k.sweeping = false;
    }
  }
}

}  // namespace

void* takeRoom(size_t& bytes) {
  if (bytes < hugeBlock) return ::operator new(bytes);
  if (bytes > (size_t(1) << 48)) throw std::bad_alloc();
  size_t len = (bytes + hugeBlock - 1) & ~(hugeBlock - 1);
  void* at = mapBlock(len);
  if (!at) throw std::bad_alloc();
  bytes = len;
  return at;
}

void giveRoom(void* at, size_t bytes) noexcept {
  if (bytes < hugeBlock) ::operator delete(at);
  else unmapBlock(at, bytes);
}

size_t keptBytes() {
  keeper& k = kept();
  std::lock_guard lock(k.m);
  return k.bytes;
}

}  // namespace vasp
