// Reading what a request accepts: the weight an Accept-Encoding header gives a content coding.
#pragma once

#include <string_view>

namespace vasp {

// codingWeight returns the weight from 0 to 1 that an Accept-Encoding header value gives coding: the q
// of its own entry, else that of "*", else 0 (1 for "identity", which is acceptable unless refused).
// Names compare without regard to case. A q that is not a number from 0 to 1 makes its entry 0, so a
// coding is never sent on a guess. This cannot fail.
double codingWeight(std::string_view header, std::string_view coding);

}  // namespace vasp
