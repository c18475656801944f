// Random identities from OpenSSL's random source.
#include "base/ids.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace vasp {

std::string newRepoID() {
  unsigned char b[16];
  // RAND_bytes returns 1 only on success. Any other result ends the process.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::fputs("no random source for identities\n", stderr);
    std::abort();
  }
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // variant 10
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  // Each byte becomes two hex digits, high nibble first. Dashes before bytes 4, 6, 8 and 10 give
  // the 8-4-4-4-12 grouping.
  for (int i = 0; i < 16; i++) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace vasp
