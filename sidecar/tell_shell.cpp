// One lock over standard output, so that lines from the verbs and the update never interleave.
#include "sidecar/tell_shell.h"

#include <cstdio>
#include <mutex>

namespace vasp {

namespace {
std::mutex shellMu;
}  // namespace

void tellShell(const std::string& line) {
  std::lock_guard g(shellMu);
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vasp
