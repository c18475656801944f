// A quorbel serving for verb tests, with fake desktop programs first on its PATH that record how
// they were called, and POST requests carrying a body.
#pragma once

#include <sys/stat.h>

#include "tests/sidecar/run.h"

namespace run {

// post sends one HTTP/1.1 POST with body over a fresh connection and reads the whole answer.
inline std::optional<reply> post(int port, const std::string& path, const std::string& body,
                                 const std::string& extra = "") {
  int s = dial(port);
  if (s < 0) return std::nullopt;
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
                    "\r\n" + body;
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  return readReply(s);
}

// verbServer runs quorbel with HOME in a fresh folder and bin/ of that folder first on PATH.
struct verbServer {
  tempDir home;
  fs::path bin = home.path / "bin";
  int port = freePort();
  std::unique_ptr<child> c;
  std::string announced;

  verbServer() { fs::create_directories(bin); }

  // fake puts a program on bin/ that writes its arguments, one a line, to bin/NAME.args and exits
  // with status (1 when bin/NAME.fails exists).
  void fake(const std::string& name) {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (bin / name).string() + ".args\"\n" +
                         "[ -e \"" + (bin / name).string() + ".fails\" ] && exit 1\nexit 0\n";
    spill(bin / name, script);
    chmod((bin / name).c_str(), 0755);
  }
  // called is what a fake program recorded, or "" when it was not run.
  std::string called(const std::string& name) { return slurp(bin / (name + ".args")); }

  // begin starts quorbel and reads its announced address; false when none came. extra changes its
  // environment.
  bool begin(const std::map<std::string, std::string>& extra = {}) {
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> env = {{"HOME", home.path.string()},
                                              {"QUORBEL_PORT", std::to_string(port)},
                                              {"QUORBEL_SRC", ""},
                                              {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    for (auto& [k, v] : extra) env[k] = v;
    c = start(exe, {"quorbel"}, env);
    announced = c->line();
    c->outText.erase(0, announced.size());
    return announced == "http://127.0.0.1:" + std::to_string(port) + "\n";
  }
  std::optional<reply> verb(const std::string& name, const std::string& body, const std::string& extra = "") {
    return post(port, "/" + name, body, extra);
  }
};

}  // namespace run
