// Atomic file writes. The data is synced before the rename so that a crash leaves the old file or the
// whole new one, never an empty file under the old name.
#include "store/put_at.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "store/rand_hex.h"

namespace vasp {

namespace {

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// fill copies body into fd; false on a failed read or write.
bool fill(int fd, const reader& body) {
  static constexpr size_t chunk = 1 << 16;
  std::string buf(chunk, '\0');
  for (;;) {
    auto n = body(buf.data(), chunk);
    if (!n) return false;
    if (*n == 0) return true;
    if (!writeAll(fd, buf.data(), *n)) return false;
  }
}

constexpr auto staleAfter = std::chrono::minutes(1);

// dueForSweep tells whether the folder open as dir was not swept in the last minute by this process,
// and notes that it is now. The first write into a folder after a start always sweeps it.
bool dueForSweep(int dir) {
  struct stat st;
  if (::fstat(dir, &st) != 0) return false;
  static std::mutex m;
  static std::map<std::pair<dev_t, ino_t>, std::chrono::steady_clock::time_point> swept;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m);
  auto& last = swept[{st.st_dev, st.st_ino}];
  if (last != std::chrono::steady_clock::time_point{} && now - last < staleAfter) return false;
  last = now;
  // A server that writes into very many folders forgets the oldest notes now and then.
  if (swept.size() > 65536) swept.clear();
  return true;
}

}  // namespace

bool isWriteTemp(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name.starts_with(".vasp-put-");
}

void sweepTemps(int dir) {
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  while (auto* e = ::readdir(d))
    if (isWriteTemp(e->d_name)) dropIfStale(dir, e->d_name);
  ::closedir(d);
}

void dropIfStale(int dir, const char* name) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  if (written < std::chrono::system_clock::now() - staleAfter) ::unlinkat(dir, name, 0);
}

const error& couldNotKeep() {
  static const error e("could not keep");
  return e;
}

result<> putAt(const rooted& dir, std::string_view name, const reader& body, mode_t mode) {
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) (void)dir.mkdirs(name.substr(0, slash), 0755);
  auto parent = dir.parentOf(name);
  if (!parent) return fail(parent.error());
  int at = parent->first.get();
  const std::string& last = parent->second;
  std::string temp = ".vasp-put-" + randHex(4);
  int fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(errnoError("create", name, errno));
  descriptor file(fd);
  bool kept = fill(fd, body) && ::fchmod(fd, mode) == 0 && ::fdatasync(fd) == 0;
  kept = ::close(file.release()) == 0 && kept;
  if (kept && ::renameat(at, temp.c_str(), at, last.c_str()) == 0) {
    if (dueForSweep(at)) sweepTemps(at);
    return {};
  }
  ::unlinkat(at, temp.c_str(), 0);
  return fail(couldNotKeep());
}

result<> makeFolders(const std::string& path) {
  if (path.empty()) return fail(noSuchPath());
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  std::string prefix;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i + 1);
    if (j == std::string::npos) j = path.size();
    prefix = path.substr(0, j);
    i = j;
    if (prefix == "/" || prefix.ends_with('/')) continue;
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return fail(errnoError("mkdir", prefix, errno));
  }
  if (::stat(path.c_str(), &st) != 0) return fail(errnoError("mkdir", path, errno));
  if (!S_ISDIR(st.st_mode)) return fail(errnoError("mkdir", path, EEXIST));
  return {};
}

result<> writeAtomic(const std::string& path, std::string_view body, mode_t mode) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return fail(noSuchPath());
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (auto made = makeFolders(folder); !made) return made;
  auto dir = rooted::open(folder);
  if (!dir) return fail(dir.error());
  return putAt(*dir, path.substr(slash + 1), readerOf(body), mode);
}

}  // namespace vasp
