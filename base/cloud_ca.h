// Trusting a cloud that presents its own certificate: QUORBEL_CLOUD_CA names a PEM file of the
// certificates to trust for the cloud, both for this process's requests and for git's.
#pragma once

#include <string>
#include <vector>

namespace vasp {

// cloudCA is the QUORBEL_CLOUD_CA file, "" when unset (the system's certificate authorities then
// decide). Certificate checks are never turned off either way.
std::string cloudCA();

// cloudGitEnv is the environment git needs to trust the cloud: GIT_SSL_CAINFO naming cloudCA, or
// nothing when it is unset. Give it only to git runs that talk to the cloud.
std::vector<std::string> cloudGitEnv();

}  // namespace vasp
