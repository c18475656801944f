// White space as the outline parsers and labels see it: the Unicode White_Space characters, found by
// their UTF-8 bytes so that invalid UTF-8 is simply not space.
#pragma once

#include <cstddef>
#include <string_view>

namespace vasp {

// spaceAt gives the byte length of the white-space character starting at s[i], or 0 when there is none.
size_t spaceAt(std::string_view s, size_t i);

// trimSpace drops leading and trailing white space. This cannot fail.
std::string_view trimSpace(std::string_view s);

// nextWord gives the first white-space-separated word of s at or after i and moves i past it; an empty
// view means there are no more words.
std::string_view nextWord(std::string_view s, size_t& i);

}  // namespace vasp
