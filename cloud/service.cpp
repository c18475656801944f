// The service's settings, set once at start-up.
#include "cloud/service.h"

#include <cstdlib>

namespace vasp {

namespace {

// env is the variable's value, or fallback when it is unset or set to the empty string, so
// QUORBEL_RESOLVER="" acts the same as leaving it out.
std::string env(const char* name, std::string fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

serviceSettings& current() {
  // The settings are made on the heap and never deleted, so service() still returns a live object
  // during static destruction at exit.
  static auto* s = new serviceSettings;
  return *s;
}

}  // namespace

serviceSettings serviceFromEnv(const std::string& root, const std::string& domain, const std::string& web) {
  serviceSettings s;
  s.domain = domain;
  s.web = web;
  s.address = env("QUORBEL_ADDRESS");
  s.domains = env("QUORBEL_DOMAINS", root + "/.domains");
  s.resolver = env("QUORBEL_RESOLVER");
  s.sender = env("QUORBEL_SENDER", "quorbel@" + (domain.empty() ? std::string("localhost") : domain));
  s.certs = env("QUORBEL_SITE_CERTS", root + "/.certs");
  return s;
}

void setService(serviceSettings s) { current() = std::move(s); }
const serviceSettings& service() { return current(); }

}  // namespace vasp
