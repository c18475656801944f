// Opening the data root.
#include "cloud/start.h"

#include <filesystem>

#include "cloud/accounts.h"
#include "cloud/activity.h"
#include "cloud/data_root.h"
#include "cloud/identity.h"
#include "cloud/places.h"
#include "cloud/repo_chats.h"
#include "store/hooks.h"

namespace vasp {

// The data root must exist and be set before the indexes are rebuilt from the disk.
// create_directories leaves ec clear when dir already exists, so only a real failure stops
// start-up. The placeURL hook is set last.
result<> startCloud(const std::string& dir, const std::string& activityLog) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("could not make the data root " + dir + ": " + ec.message());
  setDataRoot(dir);
  setActivityLog(activityLog);
  indexRepos();
  indexEmails();
  plugCloudChats();
  hooks().placeURL = [](std::string_view address, std::string_view key) { return placeURL(address, key); };
  return {};
}

}  // namespace vasp
