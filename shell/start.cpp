// The start-up sequence.
#include "shell/start.h"

#include <cstdio>

#include "shell/link.h"

namespace vasp {

namespace {

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

int runShell(const std::vector<std::string>& args, platform& p, sidecarSlot& slot, const launchOptions& how) {
  if (p.install()) return 0;
  p.registerScheme();

  // Only a link looks for a running window; a plain second start goes on and fails when its sidecar
  // finds the port taken.
  std::string path;
  if (args.size() > 1 && isLink(args[1])) {
    path = linkPath(args[1]);
    if (p.handOver(path)) return 0;
  }

  auto address = launchSidecar(p, slot, how);
  if (!address) return fatal(address.error());
  auto shown = p.show(*address, path);
  if (!shown) return fatal(shown.error());
  return 0;
}

}  // namespace vasp
