// A rooted directory handle: a folder opened once, through which names are resolved so that none can
// end outside it, whether through "..", an absolute path or a symbolic link.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace vasp {

// outsideRoot is the one error for a name that would leave its rooted handle ("bad path").
const error& outsideRoot();

// cleanName turns an outside "/"-separated name into its plain form ("a/b", "" for the folder itself):
// leading, trailing and doubled "/" and "." elements drop out; ".." and NUL bytes are outsideRoot().
result<std::string> cleanName(std::string_view name);

// descriptor owns an open file descriptor and closes it.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  descriptor& operator=(descriptor&& o) noexcept;
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor();
  int get() const { return fd_; }
  // release gives up ownership and returns the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// rooted resolves "/"-separated names beneath one folder. On Linux it asks the kernel to do so
// (openat2 with RESOLVE_BENEATH); where that call is missing it walks the name one element at a time
// and refuses every symbolic link. Either way no name resolved through it ends outside the folder,
// and a ".." element or an absolute name is refused outright. "" and "." name the folder itself.
// Nothing inside a ".git" folder below the folder is reached either, whether named so or through links:
// such a name is missing. A name that creates or writes is opened in its checked folder and never
// through a final link. A missing name is noSuchPath(); an escape is outsideRoot(). A handle may be
// used from many threads. A handle opened with gitHidden false reaches ".git" folders like any other:
// it is for a tree of plain files that git never runs from, not for a place.
class rooted {
 public:
  // open opens the folder base, a trusted path. A missing folder is noSuchPath().
  static result<rooted> open(const std::string& base, bool gitHidden = true);
  // enter opens the folder name beneath as a handle of its own, rooted there, without following a
  // final link.
  result<rooted> enter(std::string_view name) const;

  int fd() const { return dir_.get(); }
  const std::string& base() const { return base_; }

  // openAt opens name with open(2) flags (mode for O_CREAT), following links that stay beneath.
  result<descriptor> openAt(std::string_view name, int flags, mode_t mode = 0) const;
  // parentOf opens the folder holding name's last element and returns it with that element. The
  // folder itself has no parent here: it is refused with noSuchPath().
  result<std::pair<descriptor, std::string>> parentOf(std::string_view name) const;
  // statAt tells about name, following links beneath; lstatAt about a final link itself.
  result<struct stat> statAt(std::string_view name) const;
  result<struct stat> lstatAt(std::string_view name) const;
  // mkdirs creates name and its missing parents with mode; existing folders are fine.
  result<> mkdirs(std::string_view name, mode_t mode) const;
  // rename moves from onto to, both beneath, by the operating system's rename rules.
  result<> rename(std::string_view from, std::string_view to) const;
  // removeAll removes name and everything beneath it, never following a link.
  result<> removeAll(std::string_view name) const;

 private:
  rooted(descriptor dir, std::string base, bool gitHidden)
      : dir_(std::move(dir)), base_(std::move(base)), gitHidden_(gitHidden) {}
  descriptor dir_;
  std::string base_;
  bool gitHidden_ = true;
};

// useKernelBeneath turns the kernel's rooted resolution on or off (off: the walk every platform
// without it uses). It is on by default where the kernel has it; tests turn it off to check the walk.
void useKernelBeneath(bool on);

// errnoError turns a system error about name into a store error: missing names are noSuchPath(),
// escapes outsideRoot(), anything else a message naming what failed.
error errnoError(std::string_view what, std::string_view name, int err);

}  // namespace vasp
