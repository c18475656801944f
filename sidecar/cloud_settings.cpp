// Reading the cloud service's settings from the environment.
#include "sidecar/cloud_settings.h"

#include <cstdlib>

namespace vasp {

namespace {

std::string setting(const char* name, std::string fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

}  // namespace

std::string defaultDataRoot() {
  std::string xdg = setting("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the desktop's folder conventions say.
  if (xdg.empty() || xdg.front() != '/') xdg = setting("HOME", "/") + "/.local/share";
  return xdg + "/quorbel-cloud";
}

cloudSettings readCloudSettings() {
  cloudSettings s;
  s.data = setting("QUORBEL_DATA", defaultDataRoot());
  s.listen = setting("QUORBEL_LISTEN", "127.0.0.1:7334");
  s.cert = setting("QUORBEL_CERT");
  s.key = setting("QUORBEL_KEY");
  s.domain = setting("QUORBEL_DOMAIN");
  s.web = setting("QUORBEL_WEB");
  s.activityLog = setting("QUORBEL_ACTIVITY_LOG");
  s.smtpHost = setting("SMTP_HOST");
  return s;
}

}  // namespace vasp
