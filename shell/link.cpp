// Links of the vasp:// scheme and the hand-over script.
#include "shell/link.h"

namespace vasp {

namespace {
constexpr std::string_view scheme = "vasp://";
}

bool isLink(std::string_view arg) { return arg.starts_with(scheme); }

std::string linkPath(std::string_view arg) {
  if (!isLink(arg)) return "";
  arg.remove_prefix(scheme.size());
  while (arg.starts_with('@')) arg.remove_prefix(1);
  std::string path = "/";
  path.append(arg);
  return path;
}

std::string handOverScript(std::string_view path) {
  std::string safe;
  for (char c : path) {
    if (c == '\\') safe += "%5C";
    else if (c == '"') safe += "%22";
    // Line breaks would end the string literal; a link carries none, but a peer may send anything.
    else if (c == '\n') safe += "%0A";
    else if (c == '\r') safe += "%0D";
    else safe += c;
  }
  return "history.pushState(null, '', \"" + safe + "\"); dispatchEvent(new PopStateEvent('popstate'))";
}

}  // namespace vasp
