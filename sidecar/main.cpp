// quorbel: the sidecar. Run as vasp (by that name, or as "quorbel vasp ...") it is the command-line
// client; as "quorbel cloud" it is the cloud service; run any other way it serves.
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/cloud_serve.h"
#include "sidecar/serve.h"
#include "sidecar/vasp.h"

namespace {

// baseName is the last path element of the invocation name.
std::string_view baseName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && args[1] == "vasp") return vasp::vaspCommand(std::span(args).subspan(2));
  if (args.size() >= 2 && args[1] == "cloud") vasp::serveCloud();
  // Only the exact name counts: vasp.exe is the shell's sidecar image started by name, and serves.
  if (!args.empty() && baseName(args[0]) == "vasp") return vasp::vaspCommand(std::span(args).subspan(1));
  vasp::serveLocal();
}
