// Follows: the house's folders keep in step with the account's repositories on the cloud. A folder
// whose repository was renamed there takes the new name and remote; one whose repository is gone goes
// to the desktop's recycle bin, never straight to deletion.
#include <filesystem>
#include <map>

#include "cloud/names.h"
#include "house/cloud_git.h"
#include "house/cloud_link.h"
#include "house/git_work.h"
#include "house/roots.h"

namespace vasp {

namespace fs = std::filesystem;

void follow(const houseRef& h) {
  if (!h || !hear(*h) || !mine(*h)) return;
  const auto creds = credsOf(*h);
  // Only folders linked to this account's repositories follow it: a clone of another account's
  // repository, or of another server's, is left as it is.
  std::string prefix = cloudOrigin() + "/" + creds.owner + "/";
  std::map<std::string, folder> linked;
  for (auto& f : folders(*h))
    if (!f.file && !f.id.empty() && f.remote.starts_with(prefix) && !birthingAt(f.at)) linked[f.id] = f;

  auto [card, rows] = recall(*h);
  for (auto& row : rows) {
    if (row.name.starts_with("@") || row.name.starts_with("/") || row.id.empty()) continue;
    auto it = linked.find(row.id);
    if (it == linked.end()) continue;
    folder f = it->second;
    linked.erase(it);
    std::string remote = remoteOf(creds.owner, row.name);
    if (f.name == row.name) {
      // A process that ended between moving a folder and pointing its remote at the new name left
      // the remote behind; it is mended now.
      if (f.remote != remote) (void)setRemote(creds.env, f.link.empty() ? f.at : f.link, "quorbel", remote);
      continue;
    }
    // The name comes from the cloud and becomes a path here: it must be a repository name.
    if (!validRepoName(row.name) || row.name.find('@') != std::string::npos) continue;
    std::string to = h->root + "/" + row.name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) continue;
    fs::rename(f.at, to, ec);
    if (ec) continue;
    // A page open on the folder keeps its stream key (the identity); only the folder moved.
    if (rootOf(f.id) == f.at) addRoot(f.id, to);
    (void)setRemote(creds.env, f.link.empty() ? to : f.link, "quorbel", remote);
  }

  // What the listing no longer holds is asked about once more: only a repository the cloud says is
  // gone sends its folder to the bin. Any other answer (the cloud away, a refusal) keeps it.
  for (auto& [id, f] : linked) {
    if (cloudAnswer(creds.owner + "/" + f.name, creds.token).status != 404) continue;
    if (auto& trash = cloudLink().trash) trash(f.at);
  }
}

}  // namespace vasp
