// The Unicode White_Space code points as UTF-8 byte patterns, for trimming and word splitting.
#include "outline/space.h"

namespace vasp {

namespace {

// The code points are U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000; below are their encodings after the lead byte.
bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool wideSpace(unsigned char a, unsigned char b, unsigned char c) {
  if (a == 0xE1) return b == 0x9A && c == 0x80;
  if (a == 0xE3) return b == 0x80 && c == 0x80;
  if (a != 0xE2) return false;
  if (b == 0x80) return c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF;
  return b == 0x81 && c == 0x9F;
}

// spaceBefore gives the byte length of the white-space character ending just before s[j], or 0.
size_t spaceBefore(std::string_view s, size_t j) {
  auto c = (unsigned char)s[j - 1];
  if (c < 0x80) return asciiSpace(c) ? 1 : 0;
  if (j >= 2 && (unsigned char)s[j - 2] == 0xC2 && (c == 0x85 || c == 0xA0)) return 2;
  if (j >= 3 && wideSpace((unsigned char)s[j - 3], (unsigned char)s[j - 2], c)) return 3;
  return 0;
}

}  // namespace

size_t spaceAt(std::string_view s, size_t i) {
  auto c = (unsigned char)s[i];
  if (c < 0x80) return asciiSpace(c) ? 1 : 0;
  if (c == 0xC2) return i + 1 < s.size() && ((unsigned char)s[i + 1] == 0x85 || (unsigned char)s[i + 1] == 0xA0) ? 2 : 0;
  if (i + 2 < s.size() && wideSpace(c, (unsigned char)s[i + 1], (unsigned char)s[i + 2])) return 3;
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  size_t i = 0, j = s.size();
  while (i < j) {
    size_t k = spaceAt(s, i);
    if (!k) break;
    i += k;
  }
  while (j > i) {
    size_t k = spaceBefore(s, j);
    if (!k || j - k < i) break;
    j -= k;
  }
  return s.substr(i, j - i);
}

std::string_view nextWord(std::string_view s, size_t& i) {
  while (i < s.size()) {
    size_t k = spaceAt(s, i);
    if (!k) break;
    i += k;
  }
  size_t start = i;
  while (i < s.size() && !spaceAt(s, i)) i++;
  return s.substr(start, i - start);
}

}  // namespace vasp
