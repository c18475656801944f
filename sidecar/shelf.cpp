// The shelf note: which sidecar owns ~/Quorbel/.machine, and the house note agents read.
#include "sidecar/shelf.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sidecar/client.h"
#include "sidecar/serve.h"

namespace vasp {

namespace {

std::string trimmed(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(space) - a + 1));
}

// makeDirs creates path and its missing parents with mode 0755.
bool makeDirs(const std::string& path) {
  // Each prefix ending at a '/' or at the path's end is created in turn, starting at 1 so the root
  // "/" itself is skipped: "/home/a/Quorbel" makes "/home", "/home/a", then "/home/a/Quorbel".
  for (size_t at = 1; at <= path.size(); at++) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    // EEXIST is tolerated because the parents usually exist already.
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // The final stat is what decides, since EEXIST is also returned when a plain file holds the
  // name.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// writeAtomic replaces path with data through a temporary file in the same folder, mode 0644.
bool writeAtomic(const std::string& path, const std::string& data) {
  // mkstemp replaces the XXXXXX and creates the file exclusively; keeping it in the same folder
  // lets the rename replace path in one step on one file system.
  std::string tmp = path + ".tmpXXXXXX";
  int f = ::mkstemp(tmp.data());
  if (f < 0) return false;
  // mkstemp creates the file as 0600, so it is widened to 0644 explicitly.
  bool ok = ::fchmod(f, 0644) == 0;
  for (size_t at = 0; ok && at < data.size();) {
    ssize_t n = ::write(f, data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 counts as failure, so the loop cannot spin forever; EINTR simply
    // retries.
    if (n <= 0) ok = false;
    else at += size_t(n);
  }
  // close is checked even after a failed write, and its own failure also fails the whole.
  ok = ::close(f) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

// reaches is true when a TCP connection to host:port opens within the time left before deadline.
bool reaches(const std::string& host, const std::string& port, std::chrono::steady_clock::time_point deadline) {
  // getaddrinfo may give several addresses (IPv4 and IPv6); each is tried until one connects.
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS instead of waiting beyond the deadline.
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      // The time left is recomputed for each address, so all attempts share one deadline; once it
      // has passed, the remaining addresses fail without polling.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{s, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      // poll reports the socket writable whether the connection succeeded or was refused; SO_ERROR
      // tells the two apart.
      ok = left.count() > 0 && ::poll(&p, 1, int(left.count())) == 1 &&
           ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(s);
  }
  ::freeaddrinfo(found);
  return ok;
}

// exePath returns the full path of the running executable.
std::string exePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink writes no terminating NUL; a result that fills the whole buffer may be cut short, so
  // it is treated as unknown and gives "".
  return n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string();
}

// spellCommand rewrites each `vasp as `"EXE" vasp, so that every command in the prompt runs as written.
// A vasp:// link is an address, not a command, and stays as it is.
std::string spellCommand(std::string_view text, const std::string& command) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t hit = text.find("`vasp", at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit + 1 - at));
    out.append(text.substr(hit + 5).starts_with("://") ? "vasp" : command);
    at = hit + 5;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string shelfNoteDir() {
  std::string home;
  // HOME wins; without it, the password entry of the real user id supplies the home folder.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    passwd pw{}, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) home = found->pw_dir;
  }
  if (home.empty()) return "";
  // The separator is skipped when home already ends in '/', so "/" gives "/Quorbel".
  return home + (home.back() == '/' ? "" : "/") + "Quorbel";
}

bool answered(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A missing file leaves the text empty, which then fails to parse as a URL.
  if (in) text << in.rdbuf();
  std::string named = trimmed(text.str());
  auto u = boost::urls::parse_uri(named);
  // Our own address counts as unanswered so that describeShelf rewrites the notes this process
  // owns.
  if (!u || u->encoded_host().empty() || named == announced()) return false;
  // An IPv6 host appears bracketed in the URL; getaddrinfo needs the bare address.
  std::string host = u->host_type() == boost::urls::host_type::ipv6 ? u->host_ipv6_address().to_string()
                                                                    : std::string(u->host_address());
  std::string port = u->has_port() ? std::string(u->port()) : u->scheme() == "https" ? "443" : "80";
  return reaches(host, port, std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

std::string houseNote() {
  auto prompt = client()->read("prompt.md");
  std::string command = "\"" + exePath() + "\" vasp";
  // A missing prompt.md leaves only the fixed paragraph and the empty line.
  return "Each folder here is an account, `@<its name>`, and the folders inside it are its places.\n\n" +
         spellCommand(prompt ? *prompt : std::string(), command);
}

void describeShelf() {
  std::string shelf = shelfNoteDir();
  if (shelf.empty() || !makeDirs(shelf)) return;
  // Another live sidecar keeps its notes untouched; only a dead, foreign or unreadable .machine is
  // overwritten.
  if (answered(shelf + "/.machine")) return;
  writeAtomic(shelf + "/.machine", announced() + "\n");
  std::string note = houseNote();
  writeAtomic(shelf + "/CLAUDE.md", note);
  writeAtomic(shelf + "/AGENTS.md", note);
}

}  // namespace vasp
