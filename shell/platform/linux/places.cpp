// Paths of the shell on Linux.
#include "shell/platform/linux/places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vasp {

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

std::string selfPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "" : p.string();
}

std::string installFolder() {
  std::string home = env("HOME");
  return home.empty() ? "" : home + "/.local/lib/vasp";
}

std::string dataHome() {
  std::string data = env("XDG_DATA_HOME");
  if (!data.empty() && data.starts_with('/')) return data;
  std::string home = env("HOME");
  return home.empty() ? "" : home + "/.local/share";
}

std::string socketPath() {
  std::string run = env("XDG_RUNTIME_DIR");
  if (!run.empty()) return run + "/vasp-desktop";
  // /tmp is shared: the folder must be ours, not a link, and closed to everyone else.
  std::string dir = "/tmp/vasp-desktop-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
    return "";
  return dir + "/socket";
}

}  // namespace vasp
