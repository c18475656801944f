// The cloud role's start-up: settings, data root, certificate, the stores and keepers of the
// repositories, sign-in, the listener, and the wait for a signal to stop.
#include "sidecar/cloud_serve.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/cert.h"
#include "base/git.h"
#include "base/server.h"
#include "cloud/accounts.h"
#include "cloud/service.h"
#include "cloud/site_certs.h"
#include "sidecar/cloud_entry.h"
#include "sidecar/cloud_links.h"
#include "sidecar/cloud_settings.h"
#include "sidecar/serve.h"
#include "store/chat_hooks.h"
#include "store/put_at.h"

namespace vasp {

namespace {

[[noreturn]] void quit(const std::string& text) {
  logLine(text);
  std::_Exit(1);
}

// tlsFor is the TLS context the port presents: the configured certificate files, or the certificate
// kept in the data root.
ssl_ctx_st* tlsFor(const cloudSettings& s, const std::string& root) {
  if (s.cert.empty() != s.key.empty()) quit("QUORBEL_CERT and QUORBEL_KEY go together: set both or neither");
  if (!s.cert.empty()) {
    auto ctx = tlsContextFromFiles(s.cert, s.key);
    if (!ctx) quit(ctx.error().text());
    return *ctx;
  }
  auto kept = keptCertificate(root + "/.cert.pem", root + "/.key.pem", certHosts(s.listen, s.domain));
  if (!kept) quit(kept.error().text());
  auto ctx = tlsServerContext(*kept);
  if (!ctx) quit(ctx.error().text());
  return *ctx;
}

}  // namespace

std::vector<std::string> certHosts(const std::string& listen, const std::string& domain) {
  std::vector<std::string> hosts{"127.0.0.1", "localhost"};
  std::string host = listen.substr(0, listen.rfind(':'));
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  auto add = [&](const std::string& h) {
    if (!h.empty() && std::find(hosts.begin(), hosts.end(), h) == hosts.end()) hosts.push_back(h);
  };
  if (host != "0.0.0.0" && host != "::") add(host);
  add(domain);
  return hosts;
}

void serveCloud() {
  // A client that goes away must cost a failed write, not the process. SIGTERM and SIGINT are taken
  // by the main thread alone (sigwait below), so every thread started from here on has them blocked.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  cloudSettings s = readCloudSettings();
  if (auto made = makeFolders(s.data); !made) quit("data root " + s.data + ": " + made.error().text());
  char real[PATH_MAX];
  if (!::realpath(s.data.c_str(), real) || ::chdir(real) != 0) quit("data root " + s.data + ": cannot enter it");
  std::string root = real;
  gitFound();

  ssl_ctx_st* tls = tlsFor(s, root);
  if (auto plugged = plugCloud(root, s); !plugged) quit(plugged.error().text());
  // Chat files are merged, numbered and landed here as on every machine.
  plugChats();
  plugSiteCerts(tls, service().certs);
  auto signs = std::make_shared<signIn>(root + "/.users", cloudAccounts(root, s));
  accountHook().forgetTokens = [signs](std::string_view owner) { (void)signs->tokens().revokeAll(std::string(owner)); };
  auto entry = std::make_shared<cloudEntry>(signs, cloudDoorsOf(root, s), cloudGit(root, signs));
  auto bound = serveWith(s.listen, [entry](response& w, request& r) { entry->serve(w, r); }, nullptr, tls);
  if (!bound) quit(bound.error().text());

  std::string line = "http://" + *bound + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  for (;;) {
    int got = 0;
    if (sigwait(&stop, &got) == 0 && (got == SIGTERM || got == SIGINT)) std::_Exit(0);
  }
}

}  // namespace vasp
