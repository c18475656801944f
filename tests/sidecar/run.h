// Running the real quorbel in tests: a child process with pipes on its standard streams, free ports,
// and plain HTTP/1.1 requests over fresh sockets.
#pragma once

#include "tests/free_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace run {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string exe = VASP_BIN "/quorbel";
inline const std::string top = VASP_TOP;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}


// pump reads what is there within ms; false at the end of the stream.
inline bool pump(int f, std::string& into, int ms) {
  pollfd p{f, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(f, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, size_t(n));
  return true;
}

// child is a running quorbel with pipes on all three standard streams.
struct child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::string outText, errText;
  std::optional<int> status;

  // line reads standard output until a whole line arrives or the deadline passes; "" then.
  std::string line(std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto nl = outText.find('\n'); nl != std::string::npos) return outText.substr(0, nl + 1);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms || !pump(out, outText, int(left.count()))) return "";
    }
  }
  // feed writes text to standard input and closes it.
  void feed(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      ssize_t n = write(in, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(in), in = -1;
  }
  // finish closes standard input, reads both outputs to their end and waits for the exit status.
  // false when the process has not ended within the limit (it is then killed).
  bool finish(std::chrono::milliseconds limit = 10s) {
    if (in >= 0) close(in), in = -1;
    auto end = std::chrono::steady_clock::now() + limit;
    while (out >= 0 || err >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      if (out >= 0 && !pump(out, outText, 10)) close(out), out = -1;
      if (err >= 0 && !pump(err, errText, 10)) close(err), err = -1;
    }
    while (std::chrono::steady_clock::now() < end) {
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  ~child() {
    if (!status && pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    for (int f : {in, out, err})
      if (f >= 0) close(f);
  }
};

// start runs path with argv given (argv[0] is its name as invoked), in the folder dir when not empty,
// and the environment changed by env (an empty value removes the variable).
inline std::unique_ptr<child> start(const std::string& path, std::vector<std::string> args,
                                    const std::map<std::string, std::string>& env, const std::string& dir = "") {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return nullptr;
  std::vector<std::string> envText;
  for (char** e = environ; *e; e++) {
    std::string kv = *e;
    if (!env.contains(kv.substr(0, kv.find('=')))) envText.push_back(kv);
  }
  for (auto& [k, v] : env)
    if (!v.empty()) envText.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto c = std::make_unique<child>();
  c->pid = fork();
  if (c->pid == 0) {
    dup2(in[0], 0), dup2(out[1], 1), dup2(err[1], 2);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]), close(out[1]), close(err[1]);
  c->in = in[1], c->out = out[0], c->err = err[0];
  return c;
}

// dial opens a loopback connection to port, reads timing out after 10 seconds; -1 on failure.
inline int dial(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(s), -1;
  return s;
}

// ask writes one HTTP/1.1 request (with "Connection: close") to a socket.
inline void ask(int s, int port, const std::string& method, const std::string& path, const std::string& extra) {
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n" + extra + "\r\n";
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
}

struct reply {
  int status = 0;
  std::map<std::string, std::string> head;  // lower-case names
  std::string body;
};

// readReply reads a whole answer from s, up to the server closing it, and closes s.
inline std::optional<reply> readReply(int s) {
  std::string raw;
  char buf[4096];
  // A signal (a child of this process ending) may cut a wait short: that is not the end of the answer.
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) raw.append(buf, size_t(n));
  close(s);
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.size() < 12) return std::nullopt;
  reply r;
  r.status = std::stoi(raw.substr(9, 3));
  std::istringstream lines(raw.substr(0, end));
  std::string l;
  std::getline(lines, l);
  while (std::getline(lines, l)) {
    auto colon = l.find(':');
    std::string name = l.substr(0, colon);
    for (auto& ch : name) ch = char(std::tolower(ch));
    r.head[name] = l.substr(colon + 2, l.size() - colon - 3);  // without ": " and "\r"
  }
  r.body = raw.substr(end + 4);
  return r;
}

// get sends one HTTP/1.1 request over a fresh connection and reads the whole answer.
inline std::optional<reply> get(int port, const std::string& path, const std::string& method = "GET",
                                const std::string& extra = "") {
  int s = dial(port);
  if (s < 0) return std::nullopt;
  ask(s, port, method, path, extra);
  return readReply(s);
}

// waitFor polls cond until it holds or the limit passes.
template <class F>
bool waitFor(F cond, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

// tempDir is a fresh folder under /tmp, removed with everything in it at the end of its scope.
struct tempDir {
  fs::path path;
  tempDir() {
    char tmpl[] = "/tmp/sidecarXXXXXX";
    path = fs::canonical(mkdtemp(tmpl));
  }
  // A git run the server started may still be writing into the folder as the test ends; removal
  // tries again for a moment rather than throwing from a destructor.
  ~tempDir() {
    for (int i = 0; i < 50; i++) {
      std::error_code ec;
      fs::remove_all(path, ec);
      if (!ec && !fs::exists(path, ec)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

}  // namespace run
