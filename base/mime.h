// Content types of served files: by the name's extension from a built-in table, or by sniffing the
// first bytes the way browsers do when a type is unknown.
#pragma once

#include <cstddef>
#include <string_view>

namespace vasp {

// sniffLength is how many leading bytes sniff looks at; more are ignored.
inline constexpr size_t sniffLength = 512;

// typeByExtension gives the content type for the extension of a file name or path ("a/B.PNG" gives
// "image/png"), compared without regard to case; "" when there is no extension or it is unknown.
// The text lives in static storage. This cannot fail.
std::string_view typeByExtension(std::string_view name);

// sniff guesses the content type of a body from at most its first sniffLength bytes. It always gives
// a type: "text/plain; charset=utf-8" for text without binary bytes, else "application/octet-stream"
// when no signature fits. The text lives in static storage. This cannot fail.
std::string_view sniff(std::string_view bytes);

}  // namespace vasp
