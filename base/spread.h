// Work spread over a few helper threads that live as long as the program. The caller works on its own
// job too, so a job never waits for a helper that has not started, and a busy machine costs it nothing
// but the pieces a helper already took.
#pragma once

#include <cstddef>
#include <functional>

namespace vasp {

// spread runs work(i) once for every i below pieces, on the calling thread and on up to helpers of the
// shared helper threads, and returns when every piece has run. Pieces are taken in order, one at a
// time, by whichever thread is free; work must be safe to run side by side. This cannot fail: without
// helpers (none could be started) the caller runs every piece itself.
void spread(size_t pieces, size_t helpers, const std::function<void(size_t)>& work);

// helpersWorthUsing is how many helper threads a job can use on this machine: one fewer than its
// processors, at most three.
size_t helpersWorthUsing();

}  // namespace vasp
