// What births, fetches and follows share: where a house's repositories live on the cloud, the
// environment their git runs take, and the stream key of a folder.
#pragma once

#include <string>
#include <vector>

#include "house/house.h"

namespace vasp {

// cloudOrigin is the cloud's origin as the sidecar set it, "" when none is set. This cannot fail.
std::string cloudOrigin();

// remoteOf is the git URL of owner's repository name on the cloud: origin/owner/name.git.
std::string remoteOf(const std::string& owner, const std::string& name);

// cloudGitFor is what a git run that talks to the cloud for house h needs: the account's credentials
// (given only to the cloud's host) and trust in the cloud's certificate, as the house has them now.
std::vector<std::string> cloudGitFor(const house& h);

// folderKey is the stream key of a local folder: the one this process gave it, its quorbel.id, or a
// fresh identity. This cannot fail.
std::string folderKey(const std::string& dir);

// nameOfFolder is the last element of a folder path.
std::string nameOfFolder(const std::string& dir);

}  // namespace vasp
