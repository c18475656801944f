// Plugging the cloud's repository folders into the keepers.
#include "house/cloud_keep.h"

#include "cloud/activity.h"
#include "cloud/gate.h"
#include "cloud/hooks.h"
#include "cloud/identity.h"
#include "cloud/repos.h"
#include "house/keeper.h"
#include "house/links.h"
#include "house/worktree.h"

namespace vasp {

void keepCloudRepos(const std::string& mailDomain) {
  auto& links = keeperLink();
  links.repoFolder = [](const std::string& key) -> std::string {
    auto loc = locByID(key);
    return loc ? repoDir(*loc) : "";
  };
  links.gateOf = [](const std::string& key) -> std::shared_ptr<std::shared_mutex> {
    if (!locByID(key)) return nullptr;
    return repoGate(key);
  };
  addKind([mailDomain](const std::string& key, const std::string&) -> std::shared_ptr<kept> {
    auto loc = locByID(key);
    if (!loc) return nullptr;
    worktreeLinks l;
    l.mailDomain = mailDomain;
    l.owner = [key] {
      auto now = locByID(key);
      return now ? now->owner : std::string();
    };
    l.committed = [key](const std::string& author) {
      auto now = locByID(key);
      if (!now) return;
      // Only the head folder is refreshed: forcing the head branch out there while another folder
      // committed would throw away writes the head folder's own keeper has not committed yet.
      if (now->name.find('@') == std::string::npos) (void)checkoutHead(*now);
      event(author, "repo.commit", {{"repo", now->base().key()}});
    };
    return std::make_shared<worktree>(key, l);
  });
  auto& hook = cloudHook();
  hook.noted = [](const std::string& key, const std::string& who, const std::string& subject) {
    attend(key, [&](keeper& k) {
      k.who = who;
      k.subject = subject;
    });
  };
  hook.settle = [](const std::string& key) { (void)settle(key); };
}

}  // namespace vasp
