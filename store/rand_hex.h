// Random names: temporary files, sessions and the like.
#pragma once

#include <cstddef>
#include <string>

namespace vasp {

// randHex returns n bytes from the system's cryptographic random source as 2n lower-case hexadecimal
// digits. It cannot fail: without a working random source the process ends, since names that might
// repeat would let writers collide.
std::string randHex(size_t n);

}  // namespace vasp
