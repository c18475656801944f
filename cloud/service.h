// The service's own settings the domains, sites and mails of the cloud go by: its domain, its web
// address, the address its domain resolves to, where the domain table lives, the resolver domain
// checks ask, and the sender of its mail.
#pragma once

#include <string>

namespace vasp {

struct serviceSettings {
  std::string domain;    // the service's own domain ("" when none: every domain is custom)
  std::string web;       // the web address links in mail start with
  std::string address;   // what the service's domain resolves to; "" and no custom domain points here
  std::string domains;   // the domain table's folder
  std::string resolver;  // host or host:port domain checks ask; "" for the system's configuration
  std::string sender;    // the sender address when MAIL_FROM is unset
  std::string certs;     // the folder of sites' certificates, HOST.pem and HOST.key
};

// serviceFromEnv fills the settings: domain and web as given, the rest from QUORBEL_ADDRESS,
// QUORBEL_DOMAINS (default ROOT/.domains), QUORBEL_RESOLVER, QUORBEL_SENDER (default "quorbel@" and
// the domain, or "quorbel@localhost") and QUORBEL_SITE_CERTS (default ROOT/.certs). This cannot fail.
serviceSettings serviceFromEnv(const std::string& root, const std::string& domain, const std::string& web);

// setService makes s the settings in force; call it at start-up, before any request. service is
// the settings in force (all empty until set). Read without a lock afterwards.
void setService(serviceSettings s);
const serviceSettings& service();

}  // namespace vasp
