// The main web view's navigation rule.
#include "shell/nav.h"

namespace vasp {

bool staysInMain(std::string_view address, std::string_view uri) {
  if (address.empty() || !uri.starts_with(address)) return false;
  return uri.size() == address.size() || uri[address.size()] == '/';
}

bool opensAsPage(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

}  // namespace vasp
