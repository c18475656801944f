// The vasp command-line client. So far only its help forms, which need no running server.
#include "sidecar/vasp.h"

#include <cstdio>

#include "sidecar/client.h"
#include "sidecar/shelf.h"

namespace vasp {

namespace {

void put(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// formatHelp prints formats/EXT.md from the client's files. EXT comes from the command line, so
// anything that could name another file ("/", "..") is no format.
int formatHelp(const std::string& ext) {
  if (ext.find('/') == std::string::npos && ext.find("..") == std::string::npos) {
    if (auto text = client()->read("formats/" + ext + ".md")) {
      put(stdout, *text);
      return 0;
    }
  }
  put(stderr, "vasp knows no format " + ext + "\n");
  return 1;
}

}  // namespace

int vaspCommand(std::span<const std::string> args) {
  if (args.size() == 1 && args[0] == "help") {
    put(stdout, houseNote());
    return 0;
  }
  if (args.size() == 2 && args[0] == "help") return formatHelp(args[1]);
  put(stderr, "vasp: not built yet\n");
  return 2;
}

}  // namespace vasp
