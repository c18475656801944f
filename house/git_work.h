// The keeper's git commands: whether anything is staged, the upstream of a checkout, the pull that
// brings a local checkout up to the cloud, and naming a remote.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace vasp {

// gitTrimmed runs git in dir (with env added to the environment) and returns its output trimmed of
// white space at both ends; git not starting or failing is the error.
result<std::string> gitTrimmed(const std::string& dir, const std::vector<std::string>& env,
                               const std::vector<std::string>& args);

// hasStaged tells whether dir's index differs from HEAD; git failing is the error.
result<bool> hasStaged(const std::string& dir);

// upstreamOf is "quorbel/" + the checked-out branch when dir has a remote named quorbel and a branch
// checked out; "" otherwise (a detached HEAD has no upstream). This cannot fail.
std::string upstreamOf(const std::string& dir);

// pull fetches dir's upstream remote and fast-forwards onto it, only when the checkout is clean. A
// dirty or diverged checkout is never touched; a failed fetch changes nothing. It runs with git's own
// configuration deciding how to authenticate, never waiting on a prompt.
result<> pull(const std::string& dir);

// setRemote points remote name of dir at url, adding it when missing. env carries any secrets.
result<> setRemote(const std::vector<std::string>& env, const std::string& dir, const std::string& name,
                   const std::string& url);

}  // namespace vasp
