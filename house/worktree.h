// worktree: the working folder of a repository on the cloud server. Once its changes settle it
// commits everything as the last writer and announces the push.
#pragma once

#include <functional>
#include <string>

#include "house/kept.h"

namespace vasp {

// worktreeLinks is what a commit needs from the repository side; the cloud fills it in when it
// decides a key is one of its repositories.
struct worktreeLinks {
  // owner is the repository's owner: the author when no writer is known.
  std::function<std::string()> owner;
  // mailDomain goes after "@" in the author's and committer's e-mail address.
  std::string mailDomain = "localhost";
  // committed runs after a commit by author landed: refreshing the branch checkouts and recording
  // the account's "repo.commit" event.
  std::function<void(const std::string& author)> committed;
};

class worktree : public kept {
 public:
  worktree(std::string key, worktreeLinks links) : key_(std::move(key)), links_(std::move(links)) {}
  // commit settles the folder. After a received push the pushed commit wins: uncommitted changes
  // are thrown away. Otherwise everything is staged and committed, unless that would leave no file
  // at all. Then "push" and a "tree" event of the committed paths are emitted.
  bool commit(const std::string& who, const std::string& subject) override;
  stamped stamps() override;

 private:
  std::string key_;
  worktreeLinks links_;
};

}  // namespace vasp
