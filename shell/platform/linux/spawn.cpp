// Child processes on Linux through posix_spawn.
#include "shell/platform/linux/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace vasp {

namespace {

class linuxChild : public child {
 public:
  linuxChild(pid_t pid, int in) : pid_(pid), in_(in) {}
  ~linuxChild() override {
    ::close(in_);
    // A killed child is reaped at once (SIGKILL cannot be caught, so this is no real wait); one that
    // runs on is left to end when it reads the end of its input.
    if (killed_) ::waitpid(pid_, nullptr, 0);
    else ::waitpid(pid_, nullptr, WNOHANG);
  }
  void kill() override {
    ::kill(pid_, SIGKILL);
    killed_ = true;
  }

 private:
  pid_t pid_;
  int in_;
  bool killed_ = false;
};

// fdLines reads lines through an 8,192-byte buffer.
class fdLines : public lineSource {
 public:
  explicit fdLines(int fd) : fd_(fd) {}
  ~fdLines() override { ::close(fd_); }
  std::optional<std::string> next() override {
    for (;;) {
      if (auto nl = buf_.find('\n', from_); nl != std::string::npos) {
        std::string line = buf_.substr(from_, nl - from_);
        from_ = nl + 1;
        return line;
      }
      buf_.erase(0, from_);
      from_ = 0;
      if (done_) {
        if (buf_.empty()) return std::nullopt;
        return std::exchange(buf_, {});  // a last line without its line feed
      }
      char chunk[8192];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) done_ = true;
      else buf_.append(chunk, size_t(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
  size_t from_ = 0;
  bool done_ = false;
};

std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

std::expected<started, std::string> spawnChild(const std::string& program, const std::vector<std::string>& args) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(in[0]), ::close(in[1]);
    return std::unexpected(std::strerror(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The sidecar starts with default signal handling, whatever the shell's toolkit changed.
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &all);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  auto argv = argvOf(args);
  int e = posix_spawn(&pid, program.c_str(), &fa, &at, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  ::close(in[0]);
  ::close(out[1]);
  if (e != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::unexpected(program + ": " + std::strerror(e));
  }
  return started{std::make_unique<linuxChild>(pid, in[1]), std::make_unique<fdLines>(out[0])};
}

void runWaited(const std::string& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  auto argv = argvOf(args);
  if (posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&fa);
}

bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  // A double fork: the started program belongs to init at once, so nothing here must reap it. Between
  // fork and exec only async-signal-safe calls are made: the arguments are laid out before.
  auto argv = argvOf(args);
  pid_t mid = ::fork();
  if (mid < 0) return false;
  if (mid == 0) {
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(mid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vasp
