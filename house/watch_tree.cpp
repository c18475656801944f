// watchTree over inotify: one instance and one thread per watched tree, a watch per folder. inotify
// is not recursive, so each new folder gets its watch when its creation is read; the change callback
// runs after that, so a scan it triggers sees whatever was written there before the watch existed.
#include "house/watch_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>

#include "house/stamps.h"

namespace vasp {

namespace {

constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                          IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                          IN_EXCL_UNLINK;

std::string joined(const std::string& rel, std::string_view name) {
  return rel.empty() ? std::string(name) : rel + "/" + std::string(name);
}

// Below .git only the refs matter; the object store alone would cost hundreds of watches.
bool worthWatching(const std::string& rel) {
  if (rel == ".git" || rel == ".git/refs" || rel.starts_with(".git/refs/")) return true;
  return !rel.starts_with(".git/");
}

class inotifyWatch : public treeWatch, public std::enable_shared_from_this<inotifyWatch> {
 public:
  inotifyWatch(std::string dir, std::function<void()> changed, std::function<void()> lost)
      : dir_(std::move(dir)), changed_(std::move(changed)), lost_(std::move(lost)) {}

  ~inotifyWatch() override {
    if (fd_ >= 0) ::close(fd_);
    if (stopFd_ >= 0) ::close(stopFd_);
  }

  // open sets the watches on the whole tree; false when any folder could not get one for lack of
  // watches, since a partial watch would hide changes.
  bool open() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0 || stopFd_ < 0) return false;
    int wd = ::inotify_add_watch(fd_, dir_.c_str(), mask);
    if (wd < 0) return false;
    rootWd_ = wd;
    paths_[wd] = "";
    return addBelow("");
  }

  void start() {
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  }

  void stop() override {
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
  }

 private:
  // add watches rel (a folder below the root) and everything below it. A folder that vanished or
  // cannot be read is skipped; running out of watches is a failure.
  bool add(const std::string& rel) {
    if (!worthWatching(rel)) return true;
    int wd = ::inotify_add_watch(fd_, (dir_ + "/" + rel).c_str(), mask);
    if (wd < 0) return errno != ENOSPC && errno != ENOMEM;
    paths_[wd] = rel;  // an existing watch (a moved folder) gets its new path
    return addBelow(rel);
  }

  bool addBelow(const std::string& rel) {
    std::string at = rel.empty() ? dir_ : dir_ + "/" + rel;
    DIR* d = ::opendir(at.c_str());
    if (!d) return true;
    bool ok = true;
    while (auto* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        folder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (folder && !add(joined(rel, name))) {
        ok = false;
        break;
      }
    }
    ::closedir(d);
    return ok;
  }

  // handle reads one batch of events; false when the watch is broken.
  bool handle(const char* buf, ssize_t n, bool& touched) {
    for (const char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) return false;
      auto it = paths_.find(ev->wd);
      if (ev->mask & IN_IGNORED) {
        if (ev->wd == rootWd_) return false;
        if (it != paths_.end()) paths_.erase(it);
        continue;
      }
      if (ev->wd == rootWd_ && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) return false;
      if (it == paths_.end() || (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) continue;
      std::string_view name = ev->len ? std::string_view(ev->name) : std::string_view();
      const std::string& rel = it->second;
      if (rel == ".git" && name != "HEAD" && name != "packed-refs" && name != "refs") continue;
      if (isWriteTemp(name)) continue;
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && !add(joined(rel, name)))
        return false;
      touched = true;
    }
    return true;
  }

  void run() {
    alignas(inotify_event) char buf[65536];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (stopping_) return;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      bool touched = false;
      bool ok = handle(buf, n, touched);
      if (touched || !ok) changed_();
      if (!ok) break;
    }
    if (!stopping_) lost_();
  }

  std::string dir_;
  std::function<void()> changed_, lost_;
  int fd_ = -1, stopFd_ = -1, rootWd_ = -1;
  std::unordered_map<int, std::string> paths_;  // watch descriptor -> folder relative to dir_
  std::atomic<bool> stopping_{false};
};

}  // namespace

std::shared_ptr<treeWatch> watchTree(const std::string& dir, std::function<void()> changed,
                                     std::function<void()> lost) {
  auto w = std::make_shared<inotifyWatch>(dir, std::move(changed), std::move(lost));
  if (!w->open()) return nullptr;
  w->start();
  return w;
}

}  // namespace vasp
