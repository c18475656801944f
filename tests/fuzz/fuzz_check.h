// What every fuzz target checks: an invariant that fails prints what broke and aborts, which libFuzzer
// reports as a crash with the input that caused it. Outline trees are checked without recursion.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "outline/node.h"

namespace vasp {

// broken reports a failed invariant and ends the run; the fuzzer saves the input.
[[noreturn]] inline void broken(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("invariant broken: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

#define FUZZ_CHECK(cond, ...) \
  do {                        \
    if (!(cond)) ::vasp::broken(__VA_ARGS__); \
  } while (0)

// checkTree holds a parsed outline to its contract: every node spans lo <= start <= end <= hi, each child
// lies inside its parent, and siblings come in source order. It returns the number of nodes.
inline size_t checkTree(const nodeList& roots, size_t lo, size_t hi) {
  struct item {
    const nodeList* nodes;
    size_t lo, hi, depth;
  };
  std::vector<item> work{{&roots, lo, hi, 0}};
  size_t count = 0;
  while (!work.empty()) {
    item it = work.back();
    work.pop_back();
    size_t previous = it.lo;
    for (const docNode& n : *it.nodes) {
      count++;
      FUZZ_CHECK(it.lo <= n.start && n.start <= n.end && n.end <= it.hi,
                 "%s at depth %zu spans %zu-%zu outside %zu-%zu", n.name.c_str(), it.depth, n.start, n.end, it.lo,
                 it.hi);
      FUZZ_CHECK(n.start >= previous, "%s at depth %zu starts at %zu, before its previous sibling at %zu",
                 n.name.c_str(), it.depth, n.start, previous);
      FUZZ_CHECK(!n.name.empty(), "a node at depth %zu, %zu-%zu, has no name", it.depth, n.start, n.end);
      previous = n.start;
      if (!n.kids.empty()) work.push_back({&n.kids, n.start, n.end, it.depth + 1});
    }
  }
  return count;
}

// cut splits data at its first NUL byte: the part before it goes to head, the rest stays in data. Targets
// that need several inputs read them as NUL-separated parts, which keeps seed files easy to write.
inline std::string_view cut(std::string_view& data) {
  size_t nul = data.find('\0');
  std::string_view head = data.substr(0, nul);
  data = nul == std::string_view::npos ? std::string_view() : data.substr(nul + 1);
  return head;
}

}  // namespace vasp
