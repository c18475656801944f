// kept: the tree a keeper keeps. It says what to stamp, and what to do once changes settle: commit
// (a repository's working folder on the server), adopt into the cloud (a house), or nothing.
#pragma once

#include <string>

#include "house/stamps.h"

namespace vasp {

// kept is called only from its keeper's own task (stamps) and under the keeper's git lock (commit),
// never twice at once. commit runs as the last writer `who` with the proposed subject (both may be
// empty) and says whether the tree is now settled; false keeps the keeper dirty, to try again on its
// next quiet scan. stamps is not ok when the tree cannot be read this time; that scan is skipped.
class kept {
 public:
  virtual ~kept() = default;
  virtual bool commit(const std::string& who, const std::string& subject) = 0;
  virtual stamped stamps() = 0;
  // away is true for a folder the app does not keep: its keeper retires once it is quiet and nobody
  // looks (and its watch ends with it).
  virtual bool away() const { return false; }
};

// visitor keeps a folder it only reports on: it stamps the folder and never commits, since the app
// never commits in a person's own checkout.
class visitor : public kept {
 public:
  visitor(std::string key, bool away) : key_(std::move(key)), away_(away) {}
  bool commit(const std::string&, const std::string&) override { return true; }
  stamped stamps() override;
  bool away() const override { return away_; }

 private:
  std::string key_;
  bool away_;
};

// vasps tells whether dir is a folder the app keeps: it lies in a house, or it has a remote named
// quorbel.
bool vasps(const std::string& dir);

}  // namespace vasp
