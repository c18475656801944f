// The calls the cloud makes into layers built above it or beside it (the keepers, domains and visits,
// mail). Each empty one does nothing, or answers "nothing known"; they are set at start-up, before
// any store is used, and read without a lock afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cloud/data_root.h"

namespace vasp {

// shareAnswer is the outcome of a sharing request: a status (204 on success) and an error's message.
struct shareAnswer {
  int status = 204;
  std::string message;
};

struct cloudHooks {
  // noted wakes the keeper of the repository folder key, noting who wrote and the subject proposed.
  std::function<void(const std::string& key, const std::string& who, const std::string& subject)> noted;
  // settle commits the folder key now, waiting for its gate.
  std::function<void(const std::string& key)> settle;
  // live is the domain that serves the repository folder loc, "" when none.
  std::function<std::string(const repoLoc& loc)> live;
  // retargetDomains points the domains of folder from at folder to (to with an empty name: they stop).
  std::function<void(const repoLoc& from, const repoLoc& to)> retargetDomains;
  // peopleToday counts the people who visited loc's site today.
  std::function<int64_t(const repoLoc& loc)> peopleToday;
  // domainsText lists loc's domains ("DOMAIN BRANCH[ unresolved]" lines); domain takes (take true) or
  // drops one for caller; visitsText is the visit counts an editor reads.
  std::function<std::string(const repoLoc& loc)> domainsText;
  std::function<shareAnswer(const repoLoc& loc, std::string_view caller, std::string_view domain, bool take)> domain;
  std::function<std::string(const repoLoc& loc)> visitsText;
  // sendInvite mails address that inviter shared loc at level (an invitation when it has no account);
  // sendAsk mails loc's doorkeepers that user asks to join. Both run in the background.
  std::function<void(std::string_view inviter, const repoLoc& loc, std::string_view address, std::string_view level)>
      sendInvite;
  std::function<void(std::string_view user, const repoLoc& loc)> sendAsk;
};
cloudHooks& cloudHook();

}  // namespace vasp
