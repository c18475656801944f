// The child-process runner: posix_spawn with every other descriptor closed, one poll loop over the pipes,
// and a process group so that a child out of time is killed with everything it started.
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

extern char** environ;

namespace vasp {
namespace {

using clock = std::chrono::steady_clock;

constexpr size_t errKeep = 64 * 1024;
constexpr size_t chunk = 64 * 1024;

// fileDesc owns one descriptor.
class fileDesc {
 public:
  fileDesc() = default;
  explicit fileDesc(int fd) : fd_(fd) {}
  fileDesc(fileDesc&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  fileDesc& operator=(fileDesc&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~fileDesc() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// spawnSetup owns the file actions and attributes handed to posix_spawn.
struct spawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  spawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~spawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;
};

// pipeSignalGuard keeps SIGPIPE away from this thread while it writes to a child that may already be gone,
// and swallows the one such a write raised; other threads and the process's own handlers are untouched.
class pipeSignalGuard {
 public:
  pipeSignalGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~pipeSignalGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  pipeSignalGuard(const pipeSignalGuard&) = delete;
  pipeSignalGuard& operator=(const pipeSignalGuard&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

std::string sysText(int e) {
  std::string s = std::generic_category().message(e);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// describe names a run in error texts: the program's base name and the args, cut short when very long.
std::string describe(const std::string& program, const std::vector<std::string>& args) {
  std::string s = std::filesystem::path(program).filename().string();
  if (s.empty()) s = program;
  for (auto& a : args) {
    s += ' ';
    s += a;
  }
  constexpr size_t most = 1000;
  if (s.size() > most) s = s.substr(0, most) + "...";
  return s;
}

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// childEnv is the process environment followed by extra, one entry per key, the last one winning.
std::vector<std::string> childEnv(const std::vector<std::string>& extra, bool clean) {
  std::vector<std::string> out;
  std::unordered_map<std::string, size_t> at;
  auto add = [&](std::string kv) {
    if (kv.empty()) return;
    // A leading "=" belongs to the name (Windows-style "=C:" entries).
    std::string key = kv.substr(0, kv.find('=', 1));
    auto [it, fresh] = at.try_emplace(std::move(key), out.size());
    if (fresh) {
      out.push_back(std::move(kv));
    } else {
      out[it->second] = std::move(kv);
    }
  };
  if (!clean)
    for (char** e = environ; e && *e; ++e) add(*e);
  for (auto& kv : extra) add(kv);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// makePipe returns the read and write ends of a close-on-exec pipe, both above the standard descriptors so
// that placing one onto 0, 1 or 2 in the child never meets itself (which would keep close-on-exec set).
result<std::pair<fileDesc, fileDesc>> makePipe() {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return fail("pipe: " + sysText(errno));
  fileDesc ends[2] = {fileDesc(p[0]), fileDesc(p[1])};
  for (auto& end : ends) {
    if (end.get() > 2) continue;
    int moved = fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail("pipe: " + sysText(errno));
    end = fileDesc(moved);
  }
  return std::pair(std::move(ends[0]), std::move(ends[1]));
}

bool nonBlocking(const fileDesc& fd) {
  int flags = fcntl(fd.get(), F_GETFL);
  return flags >= 0 && fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

pid_t waitFor(pid_t pid, int* status) {
  pid_t r;
  do r = waitpid(pid, status, 0);
  while (r < 0 && errno == EINTR);
  return r;
}

// killGroup ends the child and all it started in its group, then reaps the child unless that was done.
void killGroup(pid_t pid, bool reaped) {
  kill(-pid, SIGKILL);
  if (reaped) return;
  kill(pid, SIGKILL);
  int status;
  waitFor(pid, &status);
}

int pollMillis(clock::duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

std::string limitText(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

bool holdsNul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

std::string lookIn(std::string_view list, std::string_view name) {
#ifdef _WIN32
  constexpr char separator = ';';
  const char* extensions[] = {"", ".exe", ".com", ".bat", ".cmd"};
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return "";
#else
  constexpr char separator = ':';
  const char* extensions[] = {""};
  if (name.empty() || name.find('/') != std::string_view::npos) return "";
#endif
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = std::min(list.find(separator, start), list.size());
    std::string_view folder = list.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || !std::filesystem::path(folder).is_absolute()) continue;
    for (const char* ext : extensions) {
      auto candidate = (std::filesystem::path(folder) / name).string() + ext;
#ifdef _WIN32
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
#else
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
#endif
    }
  }
  return "";
}

result<runOutput> runFull(const std::string& program, const std::vector<std::string>& args,
                          const runOptions& options) {
  const std::string what = describe(program, args);
  if (holdsNul(program) || holdsNul(options.dir) || std::ranges::any_of(args, holdsNul) ||
      std::ranges::any_of(options.env, holdsNul)) {
    return fail(what + ": an argument holds a nul byte");
  }

  std::string path = program;
  if (program.find('/') == std::string::npos) {
    const char* list = std::getenv("PATH");
    path = lookIn(list ? list : "/usr/local/bin:/usr/bin:/bin", program);
    if (path.empty()) return fail(what + ": program not found on PATH");
  }
  if (!options.dir.empty()) {
    // Checked here so that a missing folder is not reported as a missing program.
    struct stat st;
    if (stat(options.dir.c_str(), &st) != 0) return fail(what + ": working folder: " + sysText(errno));
    if (!S_ISDIR(st.st_mode)) return fail(what + ": working folder: " + sysText(ENOTDIR));
  }

  auto outPipe = makePipe();
  if (!outPipe) return fail(what + ": " + outPipe.error().text());
  auto errPipe = makePipe();
  if (!errPipe) return fail(what + ": " + errPipe.error().text());
  fileDesc inRead, inWrite;
  if (!options.input.empty() || options.feed) {
    auto inPipe = makePipe();
    if (!inPipe) return fail(what + ": " + inPipe.error().text());
    inRead = std::move(inPipe->first);
    inWrite = std::move(inPipe->second);
  }

  spawnSetup setup;
  if (inRead.open()) {
    posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, outPipe->second.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, errPipe->second.get(), 2);
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, options.dir.c_str());
  // Descriptors other threads opened without close-on-exec must not leak into the child either.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // Its own process group lets a time-out kill everything the child started; signal dispositions and the
  // mask are reset because ignored signals (SIGPIPE in a server) would otherwise carry into the child.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  std::vector<std::string> argStrings;
  argStrings.reserve(args.size() + 1);
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = childEnv(options.env, options.clean);
  auto argv = pointers(argStrings);
  auto envp = pointers(envStrings);

  const auto deadline = clock::now() + options.limit;
  pid_t pid;
  int spawned = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (spawned != 0) return fail(what + ": " + sysText(spawned));

  inRead.reset();
  outPipe->second.reset();
  errPipe->second.reset();
  fileDesc outRead = std::move(outPipe->first);
  fileDesc errRead = std::move(errPipe->first);
  // A pidfd tells the poll loop when the child ends even if it closed its pipes long before (Linux 5.3+).
  fileDesc exitFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!nonBlocking(outRead) || !nonBlocking(errRead) || (inWrite.open() && !nonBlocking(inWrite))) {
    int e = errno;
    killGroup(pid, false);
    return fail(what + ": " + sysText(e));
  }

  std::optional<pipeSignalGuard> quiet;
  if (inWrite.open()) quiet.emplace();

  runOutput done;
  size_t written = 0;
  std::string fed;
  size_t fedAt = 0;
  bool reaped = false;
  int status = 0;
  std::string buf(chunk, '\0');
  auto drain = [&](fileDesc& fd, std::string& into, bool keepTail) {
    ssize_t n = read(fd.get(), buf.data(), buf.size());
    if (n > 0) {
      into.append(buf.data(), static_cast<size_t>(n));
      if (keepTail && into.size() > 2 * errKeep) into.erase(0, into.size() - errKeep);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      fd.reset();
    }
  };

  for (;;) {
    bool pipesOpen = outRead.open() || errRead.open() || inWrite.open();
    bool waitExit = !reaped && exitFd.open();
    if (!pipesOpen && !waitExit) break;
    auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) {
      killGroup(pid, reaped);
      return fail(what + ": timed out after " + limitText(options.limit));
    }
    pollfd fds[4];
    int n = 0, outAt = -1, errAt = -1, inAt = -1, exitAt = -1;
    if (outRead.open()) fds[outAt = n++] = {outRead.get(), POLLIN, 0};
    if (errRead.open()) fds[errAt = n++] = {errRead.get(), POLLIN, 0};
    if (inWrite.open()) fds[inAt = n++] = {inWrite.get(), POLLOUT, 0};
    if (waitExit) fds[exitAt = n++] = {exitFd.get(), POLLIN, 0};
    int ready = poll(fds, static_cast<nfds_t>(n), pollMillis(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      killGroup(pid, reaped);
      return fail(what + ": poll: " + sysText(e));
    }
    if (outAt >= 0 && fds[outAt].revents) {
      if (!options.sink) {
        drain(outRead, done.out, false);
      } else {
        std::string piece;
        drain(outRead, piece, false);
        if (!piece.empty() && !options.sink(piece)) {
          killGroup(pid, reaped);
          return fail(what + ": the reader of its output went away");
        }
      }
    }
    if (errAt >= 0 && fds[errAt].revents) drain(errRead, done.err, true);
    if (inAt >= 0 && fds[inAt].revents && options.feed) {
      // A fed piece is written as far as the pipe takes it; the rest waits for the next turn, so the
      // child's output is still read while its input is full.
      if (fedAt == fed.size()) {
        fed.resize(chunk);
        fed.resize(options.feed(fed.data(), fed.size()));
        fedAt = 0;
      }
      ssize_t k = fed.empty() ? 0 : write(inWrite.get(), fed.data() + fedAt, fed.size() - fedAt);
      if (k > 0) fedAt += static_cast<size_t>(k);
      if (fed.empty() || (k < 0 && errno != EAGAIN && errno != EINTR)) inWrite.reset();
    } else if (inAt >= 0 && fds[inAt].revents) {
      size_t want = std::min(chunk, options.input.size() - written);
      ssize_t k = write(inWrite.get(), options.input.data() + written, want);
      if (k > 0) written += static_cast<size_t>(k);
      // A child that stops reading early (EPIPE) is its own business; only its exit status counts.
      if (written == options.input.size() || (k < 0 && errno != EAGAIN && errno != EINTR)) inWrite.reset();
    }
    if (exitAt >= 0 && fds[exitAt].revents) {
      if (waitFor(pid, &status) != pid) {
        int e = errno;
        killGroup(pid, true);
        return fail(what + ": wait: " + sysText(e));
      }
      reaped = true;
    }
  }

  // Without a pidfd the child is reaped here, still within the limit.
  while (!reaped) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return fail(what + ": wait: " + sysText(errno));
    if (clock::now() >= deadline) {
      killGroup(pid, false);
      return fail(what + ": timed out after " + limitText(options.limit));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  if (done.err.size() > errKeep) done.err.erase(0, done.err.size() - errKeep);
  if (WIFSIGNALED(status)) {
    done.status = -1;
    done.signal = WTERMSIG(status);
  } else {
    done.status = WEXITSTATUS(status);
  }
  return done;
}

error exitError(const std::string& program, const std::vector<std::string>& args, const runOutput& done) {
  std::string text = describe(program, args);
  text += done.signal ? ": signal " + std::to_string(done.signal) : ": exit status " + std::to_string(done.status);
  std::string err = trimmed(done.err);
  if (!err.empty()) text += ": " + err;
  return error(std::move(text));
}

result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                        const runOptions& options) {
  auto done = runFull(program, args, options);
  if (!done) return fail(done.error());
  if (done->status != 0 || done->signal != 0) return fail(exitError(program, args, *done));
  return std::move(done->out);
}

}  // namespace vasp
