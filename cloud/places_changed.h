// The places generation: a counter every change of repositories, branches and member lists moves,
// so that caches of member lists and of the repositories people may see know they are stale.
#pragma once

#include <cstdint>

namespace vasp {

// placesChanged moves the generation on. This cannot fail.
void placesChanged();
// placesGeneration is the current generation.
uint64_t placesGeneration();

}  // namespace vasp
