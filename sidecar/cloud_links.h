// Plugging the cloud's repositories and accounts into its request entry: how sign-in finds and makes
// accounts, how places are found for a caller, and what git hosting asks of repositories.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "sidecar/cloud_entry.h"
#include "sidecar/cloud_settings.h"
#include "sidecar/git_http.h"
#include "sidecar/sign_in.h"

namespace vasp {

// plugCloud readies the repositories of the data root root (the working folder): the identity and
// e-mail indexes, the keepers of working trees, the activity log. Call it once, before serving.
result<> plugCloud(const std::string& root, const cloudSettings& s);

accountLinks cloudAccounts(const std::string& root, const cloudSettings& s);
cloudDoors cloudDoorsOf(const std::string& root, const cloudSettings& s);
gitLinks cloudGit(const std::string& root, std::shared_ptr<signIn> signs);

}  // namespace vasp
