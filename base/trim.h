// Giving freed memory back to the system once a burst of work is over: the allocator keeps what a
// burst freed for reuse, so without this a server stays at its peak long after the peak.
#pragma once

namespace vasp {

// busyNow notes that work that may allocate much (requests, large events) is under way. Cheap and
// safe from any thread; this cannot fail.
void busyNow();

// trimWhenQuiet starts, once per process, a watch that hands freed memory back to the system
// (malloc_trim) when a period with work is followed by a quiet one. This cannot fail.
void trimWhenQuiet();

}  // namespace vasp
