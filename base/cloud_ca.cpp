// The cloud's own certificate authority, from the environment.
#include "base/cloud_ca.h"

#include <cstdlib>

namespace vasp {

std::string cloudCA() {
  const char* v = std::getenv("QUORBEL_CLOUD_CA");
  return v ? v : "";
}

std::vector<std::string> cloudGitEnv() {
  std::string ca = cloudCA();
  if (ca.empty()) return {};
  return {"GIT_SSL_CAINFO=" + ca};
}

}  // namespace vasp
