// The stand-in sidecar of the Windows cross build. The real sidecar's libraries (Boost, OpenSSL,
// nghttp2, libcurl) have no MinGW builds on Debian, so the cross build carries this program instead:
// it says in its first line that there is no sidecar, which the shell reports as its failure and
// exits 1. A real quorbel.exe is carried by passing its path as VASP_SIDECAR_IMAGE.
#include <cstdio>

int main() {
  std::puts("this build carries no sidecar: quorbel.exe was not built for Windows");
  std::fflush(stdout);
  return 1;
}
