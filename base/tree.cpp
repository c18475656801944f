// The two file trees: a folder on disk read through a handle rooted in it, and the files compiled
// into the executable.
#include "base/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "base/rooted.h"

namespace vasp {

namespace {

int64_t stampOf(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// disk resolves every path through a rooted handle opened afresh each time, so that a folder replaced
// on disk (a checkout switching branches) is seen at once. These are plain files: a ".git" folder
// among them is a folder like any other.
class disk final : public tree {
 public:
  explicit disk(std::string folder) : root_(std::move(folder)) {}

  result<std::string> read(std::string_view path) const override {
    auto got = load(path);
    if (!got) return fail(got.error());
    return std::move(got->owned);
  }

  result<treeFile> load(std::string_view path) const override {
    // Non-blocking, so that a named pipe among the files cannot hold the reader.
    auto f = open(path, O_RDONLY | O_NONBLOCK);
    if (!f) return fail(f.error());
    struct stat st;
    if (::fstat(f->get(), &st) != 0) return fail(errnoError("stat", path, errno));
    if (!S_ISREG(st.st_mode)) return fail(noSuchPath());
    treeFile tf;
    tf.mtime = stampOf(st);
    std::string& out = tf.owned;
    out.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t k = ::read(f->get(), buf, sizeof buf);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return fail(errnoError("read", path, errno));
      if (k == 0) break;
      out.append(buf, size_t(k));
    }
    return tf;
  }

  result<treeStat> stat(std::string_view path) const override {
    auto f = open(path, O_PATH);
    if (!f) return fail(f.error());
    struct stat st;
    if (::fstat(f->get(), &st) != 0) return fail(errnoError("stat", path, errno));
    return treeStat{S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size), stampOf(st), S_ISDIR(st.st_mode)};
  }

  result<std::vector<std::string>> list(std::string_view dir) const override {
    auto f = open(dir, O_RDONLY | O_DIRECTORY);
    if (!f) return fail(f.error());
    return names(f->get());
  }

  void walk(const std::function<void(const std::string&)>& f) const override {
    auto top = rooted::open(root_, false);
    if (top) walkIn(*top, "", f);
  }

 private:
  result<descriptor> open(std::string_view path, int flags) const {
    auto name = cleanName(path);
    if (!name) return fail(name.error());
    auto dir = rooted::open(root_, false);
    if (!dir) return fail(dir.error());
    return dir->openAt(*name, flags);
  }

  // names reads a folder through a descriptor it does not take over.
  static result<std::vector<std::string>> names(int dirFd) {
    int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0) return fail(errnoError("list", ".", errno));
    DIR* d = ::fdopendir(dup);
    if (!d) {
      ::close(dup);
      return fail(errnoError("list", ".", errno));
    }
    std::vector<std::string> out;
    while (auto* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") out.emplace_back(n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }

  // walkIn calls f for the files of dir, each folder walked through a handle rooted in it. A link to
  // a file counts as that file when it stays beneath its own folder; links to folders are left out so
  // that a loop of links cannot make the walk endless.
  static void walkIn(const rooted& dir, const std::string& prefix, const std::function<void(const std::string&)>& f) {
    auto all = names(dir.fd());
    if (!all) return;
    for (auto& n : *all) {
      struct stat st;
      if (::fstatat(dir.fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::string path = prefix + n;
      if (S_ISDIR(st.st_mode)) {
        if (auto sub = dir.enter(n)) walkIn(*sub, path + "/", f);
      } else if (S_ISREG(st.st_mode)) {
        f(path);
      } else if (S_ISLNK(st.st_mode)) {
        if (auto target = dir.statAt(n); target && S_ISREG(target->st_mode)) f(path);
      }
    }
  }

  std::string root_;
};

class embedded final : public tree {
 public:
  embedded(std::span<const embeddedFile> files, int64_t mtime) : mtime_(mtime) {
    dirs_[""];
    for (auto& e : files) {
      std::string path(e.path);
      files_[path] = e;
      // Record each folder on the way down with the entry it holds.
      std::string dir;
      size_t at = 0;
      for (;;) {
        size_t slash = path.find('/', at);
        std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        dirs_[dir].insert(name);
        if (slash == std::string::npos) break;
        dir = path.substr(0, slash);
        dirs_[dir];
        at = slash + 1;
      }
    }
  }

  result<std::string> read(std::string_view path) const override {
    auto name = cleanName(path);
    if (!name) return fail(name.error());
    auto it = files_.find(*name);
    if (it == files_.end()) return fail(noSuchPath());
    const embeddedFile& e = it->second;
    return e.size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(e.data), e.size);
  }

  result<treeFile> load(std::string_view path) const override {
    auto name = cleanName(path);
    if (!name) return fail(name.error());
    auto it = files_.find(*name);
    if (it == files_.end()) return fail(noSuchPath());
    treeFile tf;
    tf.mtime = mtime_;
    static const char none = 0;
    tf.kept = it->second.size ? std::string_view(reinterpret_cast<const char*>(it->second.data), it->second.size)
                              : std::string_view(&none, 0);
    tf.blob = it->second.blob;
    tf.gzip = it->second.gzip;
    tf.br = it->second.br;
    return tf;
  }

  result<treeStat> stat(std::string_view path) const override {
    auto name = cleanName(path);
    if (!name) return fail(name.error());
    if (auto it = files_.find(*name); it != files_.end()) return treeStat{int64_t(it->second.size), mtime_, false};
    if (dirs_.contains(*name)) return treeStat{0, mtime_, true};
    return fail(noSuchPath());
  }

  result<std::vector<std::string>> list(std::string_view dir) const override {
    auto name = cleanName(dir);
    if (!name) return fail(name.error());
    auto it = dirs_.find(*name);
    if (it == dirs_.end()) return fail(noSuchPath());
    return std::vector<std::string>(it->second.begin(), it->second.end());
  }

  void walk(const std::function<void(const std::string&)>& f) const override {
    walkIn("", f);
  }

 private:
  void walkIn(const std::string& dir, const std::function<void(const std::string&)>& f) const {
    for (auto& n : dirs_.at(dir)) {
      std::string path = dir.empty() ? n : dir + "/" + n;
      if (files_.contains(path)) f(path);
      else walkIn(path, f);
    }
  }

  int64_t mtime_;
  std::map<std::string, embeddedFile, std::less<>> files_;
  std::map<std::string, std::set<std::string>, std::less<>> dirs_;
};

}  // namespace

std::shared_ptr<const tree> diskTree(std::string folder) {
  return std::make_shared<disk>(std::move(folder));
}

std::shared_ptr<const tree> embeddedTree(std::span<const embeddedFile> files, int64_t mtime) {
  return std::make_shared<embedded>(files, mtime);
}

}  // namespace vasp
