// Opening the data root.
#include "cloud/start.h"

#include <filesystem>

#include "cloud/accounts.h"
#include "cloud/activity.h"
#include "cloud/data_root.h"
#include "cloud/identity.h"
#include "cloud/repo_chats.h"

namespace vasp {

result<> startCloud(const std::string& dir, const std::string& activityLog) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("could not make the data root " + dir + ": " + ec.message());
  setDataRoot(dir);
  setActivityLog(activityLog);
  indexRepos();
  indexEmails();
  plugCloudChats();
  return {};
}

}  // namespace vasp
