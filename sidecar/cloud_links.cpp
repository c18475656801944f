// Plugging the cloud's repositories and accounts into its request entry and its keepers: sign-in
// makes accounts through the account files, places come from the cloud's place finders, git hosting
// asks the member lists, and every repository folder is kept by a keeper that commits.
#include "sidecar/cloud_links.h"

#include <unistd.h>

#include <thread>

#include "cloud/accounts.h"
#include "cloud/activity.h"
#include "cloud/data_root.h"
#include "cloud/domains.h"
#include "cloud/identity.h"
#include "cloud/mail.h"
#include "cloud/members.h"
#include "cloud/names.h"
#include "cloud/places.h"
#include "cloud/repos.h"
#include "cloud/service.h"
#include "cloud/start.h"
#include "cloud/visits.h"
#include "house/cloud_keep.h"
#include "house/git_files.h"
#include "house/links.h"
#include "house/keeper.h"
#include "house/start.h"
#include "live/events.h"
#include "store/stir.h"
#include "store/put_at.h"
#include "store/word_links.h"

namespace vasp {

result<> plugCloud(const std::string& root, const cloudSettings& s) {
  if (auto started = startCloud(root, s.activityLog); !started) return started;
  setService(serviceFromEnv(root, s.domain, s.web));
  plugMail();
  plugVisits();
  plugDomains();
  // Every repository and branch folder is kept by a worktree keeper: writes settle into commits by
  // their last writer, and a received push wins over what was not committed.
  startKeepers();
  keeperLink().treePayload = [](const std::string& dir, const std::string& key, const std::vector<std::string>& paths) {
    return stirPayload(dir, key, paths);
  };
  keepCloudRepos(s.domain.empty() ? "localhost" : s.domain);
  return {};
}

accountLinks cloudAccounts(const std::string&, const cloudSettings& s) {
  accountLinks a;
  a.userByEmail = [](const std::string& email) { return userByEmail(email); };
  a.userExists = [](const std::string& name) { return userExists(name); };
  a.validName = [](const std::string& name) { return validAccountName(name); };
  // Making the account also turns the address's invitations into memberships.
  a.create = [](const std::string& name, const std::string& email) { return createAccount(name, email); };
  a.joinInvited = [](const std::string& name, const std::string& email) { takeInvites(email, name); };
  // With a mail server the code is mailed, in the background; without one it goes to standard error.
  if (!s.smtpHost.empty())
    a.sendCode = [](const std::string& email, const std::string& code) {
      std::thread([email, code] { sendCodeEmail(email, code); }).detach();
    };
  return a;
}

cloudDoors cloudDoorsOf(const std::string&, const cloudSettings&) {
  cloudDoors d;
  d.repo = [](const std::string& id, const std::string& key, const std::string& caller) {
    return repoPlaceFor(id, caller, key);
  };
  d.account = [](const std::string& name, const std::string& caller) -> std::unique_ptr<place> {
    if (!userExists(name)) return nullptr;
    return std::make_unique<accountPlace>(name, caller);
  };
  d.explore = [](const std::string& caller) -> std::unique_ptr<place> { return std::make_unique<explorePlace>(caller); };
  d.open = [](const std::string& address, const std::string& word, const std::string& caller) {
    // Places open with the plain access key "me"; a word gives its digest as the key instead.
    cloudDoors::opened o;
    o.p = placeFor(address, caller);
    o.key = "me";
    if (o.p) return o;
    // A repository the caller may not see opens by its folder word, given right, as a place read by word.
    auto [owner, name] = addressParts(address);
    if (owner.empty() || name.empty()) return o;
    auto id = idByLoc(owner, name);
    if (!id) return o;
    repoLoc base = repoLoc{owner, name}.base();
    if (wordOf(base).empty()) return o;
    o.worded = true;
    if (word.empty()) return o;
    auto key = readKey("me." + urlBase64(word));
    if (!key) return o;
    o.key.clear();
    if (auto p = repoPlaceFor(*id, caller, *key)) {
      o.p = std::move(p);
      o.key = *key;
    }
    return o;
  };
  return d;
}

gitLinks cloudGit(const std::string&, std::shared_ptr<signIn> signs) {
  gitLinks g;
  g.folder = [](const std::string& owner, const std::string& name) -> std::string {
    repoLoc loc{owner, name};
    if (!validAccountName(owner) || !validRepoName(name) || name.find('@') != std::string::npos || !repoExists(loc))
      return "";
    return repoDir(loc);
  };
  g.rank = [](const std::string& owner, const std::string& name, const std::string& caller) {
    return roleLevel(roleAt(repoLoc{owner, name}, caller));
  };
  g.whose = [signs](std::string_view token) { return signs->tokens().whose(token); };
  // A push moved branches: the folder showing each takes the pushed commit (the marker tells its
  // keeper so), branch folders follow the branches, and the push is announced on the folder's stream.
  g.received = [](const std::string& owner, const std::string& name, const std::vector<std::string>& moved) {
    repoLoc base{owner, name};
    auto id = idByLoc(owner, name);
    if (!id) return;
    std::string head = headBranch(base);
    syncBranches(base);
    for (auto& branch : moved) {
      repoLoc at = branch == head ? base : repoLoc{owner, name + "@" + branch};
      std::string key = branch == head ? *id : *id + "@" + branch;
      if (!repoExists(at)) continue;
      (void)writeAtomic(receiving(repoDir(at)), "", 0644);
      attend(key);
      emit(key, "push");
    }
  };
  return g;
}

}  // namespace vasp
