// Serve mode: the order of start-up, the announced address and the one log line a listener failure writes.
#include "sidecar/serve.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <mutex>
#include <thread>

#include "base/git.h"
#include "base/server.h"
#include "house/links.h"
#include "house/start.h"
#include "sidecar/client.h"
#include "sidecar/houses.h"
#include "sidecar/keys.h"
#include "sidecar/machine.h"
#include "sidecar/own_git.h"
#include "store/chat_hooks.h"
#include "store/kinds.h"
#include "store/hush.h"
#include "store/stir.h"
#include "sidecar/shelf.h"
#include "sidecar/update.h"

namespace vasp {

namespace {
std::mutex addressMu;
std::string address;
}  // namespace

std::string announced() {
  std::lock_guard g(addressMu);
  return address;
}

void announce(std::string a) {
  std::lock_guard g(addressMu);
  address = std::move(a);
}

void logLine(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
  std::fflush(stderr);
}

// setting reads a whole number from the environment variable name; fallback when unset or not one.
static uint64_t setting(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v, &end, 10);
  return *end == '\0' && n > 0 ? uint64_t(n) : fallback;
}

// localLimits are the local port's bounds on each client; the thread and body bounds are settings.
limits localLimits() {
  limits lim;
  lim.handlers = int(std::min<uint64_t>(setting("QUORBEL_HANDLERS", uint64_t(lim.handlers)), 100000));
  lim.waiting = size_t(lim.handlers) * 8;
  lim.maxBody = setting("QUORBEL_MAX_BODY", lim.maxBody);
  return lim;
}

result<void> openLocalPlace() {
  const char* port = std::getenv("QUORBEL_PORT");
  std::string addr = std::string("127.0.0.1:") + (port && *port ? port : "7333");
  auto bound = serve(addr, serveMachine, quickOnMachine, localLimits());
  if (!bound) return fail(bound.error());
  announce("http://" + *bound);
  return {};
}

void serveLocal() {
  // A shell or client that goes away must cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);

  // git is found now so that the first request does not pay for the search; when there is none the
  // server still runs, git is provisioned in the background, and git-backed features fail until it exists.
  if (gitFound().empty()) std::thread(askForGit).detach();

  // The tables and hooks every request relies on are set before the port opens.
  loadViewExts(*client());
  if (auto hush = client()->load("hush.js")) setHushScript(hush->bytes());
  plugChats();
  startKeepers(localKey, localFolder);
  // A "tree" event carries the fresh listings of the folders above what changed.
  keeperLink().treePayload = [](const std::string& root, const std::string& key, const std::vector<std::string>& paths) {
    return stirPayload(root, key, paths);
  };
  plugCloud();

  if (auto opened = openLocalPlace(); !opened) {
    logLine(opened.error().text());
    std::_Exit(1);
  }
  std::string line = announced() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  // Background work is never waited for; the houses join it as they are built.
  std::thread(describeShelf).detach();
  keepHouses();
  std::thread(update).detach();

  // The shell holds our standard input open for as long as it runs: its end, or any reading error,
  // ends the process at once, abandoning whatever background work is under way.
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  std::_Exit(0);
}

}  // namespace vasp
