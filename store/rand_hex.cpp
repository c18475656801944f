// Random hexadecimal names from OpenSSL's random source.
#include "store/rand_hex.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vasp {

std::string randHex(size_t n) {
  std::vector<unsigned char> b(n);
  // With n of 0 nothing is asked of RAND_bytes, and the empty string comes back.
  if (n > 0 && RAND_bytes(b.data(), int(n)) != 1) {
    std::fputs("no random source for names\n", stderr);
    std::abort();
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  // Each byte gives two digits, high half first: byte 0xa7 yields "a7".
  for (unsigned char c : b) {
    out += hex[c >> 4];
    out += hex[c & 0x0f];
  }
  return out;
}

}  // namespace vasp
