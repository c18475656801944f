// The cloud service's settings, read once from the environment with their defaults.
#pragma once

#include <string>

namespace vasp {

// cloudSettings is what `quorbel cloud` is configured with. Every value comes from an environment
// variable (named beside it); an unset or empty variable gives the default.
struct cloudSettings {
  std::string data;         // QUORBEL_DATA: the data root; $XDG_DATA_HOME/quorbel-cloud, else ~/.local/share/quorbel-cloud
  std::string listen;       // QUORBEL_LISTEN: host:port; 127.0.0.1:7334 (port 0 lets the kernel choose)
  std::string cert, key;    // QUORBEL_CERT, QUORBEL_KEY: PEM chain and key; both unset: a kept self-signed one
  std::string domain;       // QUORBEL_DOMAIN: the service's own domain; "" when none
  std::string web;          // QUORBEL_WEB: the web address used in links; "" when none
  std::string activityLog;  // QUORBEL_ACTIVITY_LOG: the activity log's path; "" logs nothing
  std::string smtpHost;     // SMTP_HOST: "" sends no mail (sign-in codes go to standard error)
};

// readCloudSettings reads the environment. This cannot fail; checking the values is the caller's.
cloudSettings readCloudSettings();

// defaultDataRoot is where the data root lies when QUORBEL_DATA is unset.
std::string defaultDataRoot();

}  // namespace vasp
