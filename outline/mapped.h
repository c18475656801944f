// Large blocks for the node arenas, mapped straight from the system and aligned so that it can back them
// with huge pages: a large parse then takes one page fault per 2 MiB instead of one per 4 KiB.
//
// A block let go of is kept for a short while and handed to the next parse that asks: outlines are read
// again and again while a file is being looked at or edited, and memory fresh from the system must first
// be cleared by it, which costs a large parse about as much as the parse itself. What is not asked for
// again within keepFor is given back, and at most keepLimit bytes are kept at any time.
#pragma once

#include <chrono>
#include <cstddef>

namespace vasp {

constexpr size_t hugeBlock = size_t(2) << 20;
constexpr size_t keepLimit = size_t(256) << 20;
constexpr std::chrono::milliseconds keepFor{2000};

// takeRoom gives at least `bytes` bytes aligned for any type, and tells how many it gave: hugeBlock or
// more as a mapped block (not cleared when it was kept from an earlier parse), less from the heap.
// giveRoom takes them back, told the same count.
void* takeRoom(size_t& bytes);
void giveRoom(void* at, size_t bytes) noexcept;

// keptBytes tells how much is being kept.
size_t keptBytes();

}  // namespace vasp
