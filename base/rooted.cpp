// Rooted resolution: openat2 with RESOLVE_BENEATH where the kernel has it, else a walk one element at
// a time with O_NOFOLLOW. Escapes of every kind come back as EXDEV inside this file.
#include "base/rooted.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vasp {

namespace {

std::atomic<bool> kernelBeneath{true};

// eachElement calls f with every element of name but empty and "." ones; false when an element is
// ".." or name holds a NUL byte.
template <class F>
bool eachElement(std::string_view name, F&& f) {
  if (name.find('\0') != std::string_view::npos) return false;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string_view::npos) j = name.size();
    std::string_view e = name.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") return false;
    f(e);
  }
  return true;
}

// elements splits name into its elements; false when name is absolute or eachElement refuses it.
bool elements(std::string_view name, std::vector<std::string_view>& out) {
  return !name.starts_with('/') && eachElement(name, [&](std::string_view e) { out.push_back(e); });
}

std::string joined(const std::vector<std::string_view>& parts, size_t n) {
  if (n == 0) return ".";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

bool isLink(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// walk opens the first n parts beneath dir one element at a time, refusing every symbolic link.
int walk(int dir, const std::vector<std::string_view>& parts, size_t n, int flags, mode_t mode) {
  if (n == 0) {
    int fd = ::openat(dir, ".", flags | O_CLOEXEC, mode);
    return fd >= 0 ? fd : -errno;
  }
  descriptor cur;
  int at = dir;
  for (size_t i = 0; i < n; i++) {
    std::string e(parts[i]);
    bool last = i + 1 == n;
    int f = last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(at, e.c_str(), f, last ? mode : 0);
    if (fd < 0) {
      int err = errno;
      if (err == ELOOP || ((err == ENOTDIR || err == EEXIST) && isLink(at, e))) return -EXDEV;
      return -err;
    }
    descriptor next(fd);
    // O_PATH with O_NOFOLLOW opens a final link itself instead of failing; refuse it the same way.
    struct stat st;
    if (last && (flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) return -EXDEV;
    cur = std::move(next);
    at = cur.get();
  }
  return cur.release();
}

// namesGit tells whether one of the first n parts is a git folder's own name.
bool namesGit(const std::vector<std::string_view>& parts, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (parts[i] == ".git") return true;
  return false;
}

// pathOf is where the kernel says fd lies, or "" when it cannot tell (no /proc).
std::string pathOf(int fd) {
  char link[64], buf[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, buf, sizeof buf);
  if (n <= 0 || size_t(n) >= sizeof buf) return "";
  return std::string(buf, size_t(n));
}

// landsInGit tells whether fd, opened beneath dir after following links, lies inside a ".git" folder
// below dir. Links inside a folder may lead anywhere beneath it, .git included, and a repository's own
// files (its configuration, its hooks) must never be read or written through the place: git would run
// what they name. Where the kernel cannot say where fd lies, it counts as inside.
bool landsInGit(int dir, int fd) {
  std::string there = pathOf(fd);
  if (there.empty()) return true;
  if (there.find("/.git") == std::string::npos) return false;
  std::string base = pathOf(dir);
  if (base.empty()) return true;
  if (there == base) return false;
  std::string prefix = base == "/" ? base : base + "/";
  if (!there.starts_with(prefix)) return true;
  std::string_view below = std::string_view(there).substr(prefix.size() - 1);
  return below.ends_with("/.git") || below.find("/.git/") != std::string_view::npos;
}

// beneath opens the first n parts beneath dir; it gives a descriptor, or a negated errno. A name
// inside a git folder below dir, literally or through links, is missing.
// With hideGit false a git folder is a folder like any other.
int beneath(int dir, const std::vector<std::string_view>& parts, size_t n, int flags, mode_t mode, bool hideGit) {
  if (hideGit && namesGit(parts, n)) return -ENOENT;
  // What may create or change a file is opened in its checked folder and never through a final link,
  // so nothing is made or cut inside a git folder before the check could say so.
  if (n > 0 && ((flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) || (flags & O_TMPFILE) == O_TMPFILE)) {
    int parent = beneath(dir, parts, n - 1, O_PATH | O_DIRECTORY, 0, hideGit);
    if (parent < 0) return parent;
    descriptor hold(parent);
    std::string last(parts[n - 1]);
    int fd = ::openat(parent, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    return errno == ELOOP ? -EXDEV : -errno;
  }
  if (kernelBeneath.load(std::memory_order_relaxed)) {
    std::string path = joined(parts, n);
    struct open_how how{};
    how.flags = uint64_t(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    // A name is first resolved without links, where its own elements say all; only one that needs
    // a link is resolved again through them and then checked for where it landed.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    bool linked = false;
    // EAGAIN means a rename raced the look-up; a few tries settle it.
    for (int tries = 0; tries < 64; tries++) {
      long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
      if (fd >= 0 && linked && hideGit && landsInGit(dir, int(fd))) {
        ::close(int(fd));
        return -ENOENT;
      }
      if (fd >= 0) return int(fd);
      if (errno == ELOOP && !linked) {
        linked = true;
        how.resolve &= ~uint64_t(RESOLVE_NO_SYMLINKS);
        continue;
      }
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno != ENOSYS) return -errno;
      kernelBeneath.store(false);
      break;
    }
    if (kernelBeneath.load()) return -EAGAIN;
  }
  return walk(dir, parts, n, flags, mode);
}

int beneath(int dir, std::string_view name, int flags, mode_t mode, bool hideGit) {
  std::vector<std::string_view> parts;
  if (!elements(name, parts)) return -EXDEV;
  return beneath(dir, parts, parts.size(), flags, mode, hideGit);
}

// removeIn empties the folder dir (which it takes over), never following a link; the first error wins.
int removeIn(int dir) {
  DIR* d = ::fdopendir(dir);
  if (!d) {
    int err = errno;
    ::close(dir);
    return err;
  }
  std::vector<std::pair<std::string, bool>> names;
  while (auto* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    names.emplace_back(n, folder);
  }
  int first = 0;
  int fd = ::dirfd(d);
  for (auto& [n, folder] : names) {
    int err = 0;
    if (folder) {
      int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      err = sub < 0 ? errno : removeIn(sub);
      if (::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0 && !err) err = errno;
    } else if (::unlinkat(fd, n.c_str(), 0) != 0) {
      err = errno;
    }
    if (err && err != ENOENT && !first) first = err;
  }
  ::closedir(d);
  return first;
}

}  // namespace

result<std::string> cleanName(std::string_view name) {
  std::string out;
  bool ok = eachElement(name, [&](std::string_view e) {
    if (!out.empty()) out += '/';
    out += e;
  });
  if (!ok) return fail(outsideRoot());
  return out;
}

const error& outsideRoot() {
  static const error e("bad path");
  return e;
}

error errnoError(std::string_view what, std::string_view name, int err) {
  if (err == ENOENT || err == ENOTDIR) return noSuchPath();
  if (err == EXDEV || err == ELOOP) return outsideRoot();
  return error(std::string(what) + " " + std::string(name) + ": " + std::strerror(err));
}

void useKernelBeneath(bool on) { kernelBeneath.store(on); }

descriptor& descriptor::operator=(descriptor&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

descriptor::~descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

result<rooted> rooted::open(const std::string& base, bool gitHidden) {
  int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errnoError("open", base, errno));
  return rooted(descriptor(fd), base, gitHidden);
}

result<rooted> rooted::enter(std::string_view name) const {
  std::vector<std::string_view> parts;
  if (!elements(name, parts)) return fail(outsideRoot());
  int fd = beneath(dir_.get(), parts, parts.size(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0, gitHidden_);
  if (fd < 0) return fail(errnoError("open", name, -fd));
  auto clean = cleanName(name);
  return rooted(descriptor(fd), clean->empty() ? base_ : base_ + "/" + *clean, gitHidden_);
}

result<descriptor> rooted::openAt(std::string_view name, int flags, mode_t mode) const {
  int fd = beneath(dir_.get(), name, flags, mode, gitHidden_);
  if (fd < 0) return fail(errnoError("open", name, -fd));
  return descriptor(fd);
}

result<std::pair<descriptor, std::string>> rooted::parentOf(std::string_view name) const {
  std::vector<std::string_view> parts;
  if (!elements(name, parts)) return fail(outsideRoot());
  if (parts.empty() || (gitHidden_ && parts.back() == ".git")) return fail(noSuchPath());
  int fd = beneath(dir_.get(), parts, parts.size() - 1, O_PATH | O_DIRECTORY, 0, gitHidden_);
  if (fd < 0) return fail(errnoError("open", name, -fd));
  return std::pair{descriptor(fd), std::string(parts.back())};
}

result<struct stat> rooted::statAt(std::string_view name) const {
  auto f = openAt(name, O_PATH);
  if (!f) return fail(f.error());
  struct stat st;
  if (::fstat(f->get(), &st) != 0) return fail(errnoError("stat", name, errno));
  return st;
}

result<struct stat> rooted::lstatAt(std::string_view name) const {
  auto p = parentOf(name);
  if (!p) return fail(p.error());
  struct stat st;
  if (::fstatat(p->first.get(), p->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(errnoError("stat", name, errno));
  return st;
}

result<> rooted::mkdirs(std::string_view name, mode_t mode) const {
  std::vector<std::string_view> parts;
  if (!elements(name, parts)) return fail(outsideRoot());
  if (gitHidden_ && namesGit(parts, parts.size())) return fail(noSuchPath());
  int fd = beneath(dir_.get(), parts, parts.size(), O_PATH | O_DIRECTORY, 0, gitHidden_);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  for (size_t i = 0; i < parts.size(); i++) {
    int parent = beneath(dir_.get(), parts, i, O_PATH | O_DIRECTORY, 0, gitHidden_);
    if (parent < 0) return fail(errnoError("mkdir", name, -parent));
    descriptor hold(parent);
    std::string e(parts[i]);
    if (::mkdirat(parent, e.c_str(), mode) != 0 && errno != EEXIST) return fail(errnoError("mkdir", name, errno));
  }
  fd = beneath(dir_.get(), parts, parts.size(), O_PATH | O_DIRECTORY, 0, gitHidden_);
  if (fd < 0) return fail(errnoError("mkdir", name, -fd == ENOTDIR ? EEXIST : -fd));
  ::close(fd);
  return {};
}

result<> rooted::rename(std::string_view from, std::string_view to) const {
  auto a = parentOf(from);
  if (!a) return fail(a.error());
  auto b = parentOf(to);
  if (!b) return fail(b.error());
  if (::renameat(a->first.get(), a->second.c_str(), b->first.get(), b->second.c_str()) != 0)
    return fail(errnoError("rename", from, errno));
  return {};
}

result<> rooted::removeAll(std::string_view name) const {
  auto p = parentOf(name);
  if (!p) return fail(p.error());
  int dir = p->first.get();
  const char* last = p->second.c_str();
  struct stat st;
  if (::fstatat(dir, last, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errnoError("remove", name, errno));
  if (S_ISDIR(st.st_mode)) {
    int sub = ::openat(dir, last, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = sub < 0 ? errno : removeIn(sub);
    if (::unlinkat(dir, last, AT_REMOVEDIR) != 0) return fail(errnoError("remove", name, err ? err : errno));
    return {};
  }
  if (::unlinkat(dir, last, 0) != 0) return fail(errnoError("remove", name, errno));
  return {};
}

}  // namespace vasp
