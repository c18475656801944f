// The places generation.
#include "cloud/places_changed.h"

#include <atomic>

namespace vasp {

namespace {
std::atomic<uint64_t> generation{1};
}

void placesChanged() { generation.fetch_add(1); }

uint64_t placesGeneration() { return generation.load(); }

}  // namespace vasp
