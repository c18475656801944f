// Repository chats on the cloud: lists with members, caught-up records, and where a change is heard.
#include "cloud/repo_chats.h"

#include <mutex>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/names.h"
#include "cloud/places.h"
#include "cloud/repos.h"
#include "live/chats.h"
#include "store/hooks.h"

namespace vasp {

namespace {

// One lock guards every caught-up file of every repository, so two edits of the same record never
// interleave their read and write.
std::mutex wokeMu;

}  // namespace

std::string chatsDir(const repoLoc& loc) { return repoPath(loc) + "/chats"; }

std::vector<std::string> membersOf(const repoLoc& loc) {
  std::vector<std::string> out;
  // The list comes from the base repository, so every branch folder shares its members; the "*"
  // entry and levels below view are left out.
  for (auto& [name, level] : rolesOf(loc.base()))
    if (name != "*" && roleLevel(level) >= viewLevel) out.push_back(name);
  return out;
}

std::vector<chatMeta> repoChatList(const repoLoc& loc) {
  return chatsOf(chatsDir(loc), placeKey(loc), membersOf(loc));
}

result<> editWoke(const repoLoc& loc, std::string_view user,
                  const std::function<bool(boost::json::object&)>& change) {
  // The user name becomes a file name, so it must pass the account name rules.
  if (!validAccountName(user)) return fail("invalid name");
  std::lock_guard g(wokeMu);
  std::string folder = repoPath(loc) + "/woke";
  std::string file = folder + "/" + std::string(user) + ".json";
  boost::json::object record;
  // A missing or unparsable file starts an empty record instead of failing.
  if (auto text = readSmall(file)) {
    boost::system::error_code ec;
    auto v = boost::json::parse(*text, ec);
    if (!ec && v.is_object()) record = std::move(v.as_object());
  }
  // When change reports nothing changed, no folder is made and nothing is written.
  if (!change(record)) return {};
  if (auto made = keepFolder(folder); !made) return made;
  std::string json;
  jsonWriter(json).value(record).finish();
  return keepFile(file, json);
}

void caughtUp(const repoLoc& loc, std::string_view user) {
  std::string chats = chatsDir(loc);
  std::vector<std::pair<std::string, int64_t>> newest;
  for (auto& c : listChats(chats))
    if (auto said = lastSaid(chats, c.id)) newest.emplace_back(c.id, said->ts);
  // A repository with no messages leaves the record alone.
  if (newest.empty()) return;
  (void)editWoke(loc, user, [&](boost::json::object& record) {
    bool changed = false;
    for (auto& [id, ts] : newest) {
      auto* was = record.if_contains(id);
      // Records only rise: a stored time at or above the newest message is kept.
      if (was && was->is_int64() && was->as_int64() >= ts) continue;
      record[id] = ts;
      changed = true;
    }
    return changed;
  });
}

void plugCloudChats() {
  auto previous = hooks().heardChat;
  // This wraps the hook that was in place before, so other places still reach it.
  hooks().heardChat = [previous](const std::string& key, const std::string& id) {
    auto loc = locByID(key);
    // A key that names no repository id goes on to the previous hook unchanged.
    if (!loc) {
      if (previous) previous(key, id);
      return;
    }
    // For key "ID@dev" the base is "ID"; the change is heard on "ID", on "ID@B" for every branch
    // folder B, and on the owner's account stream.
    std::string base = key.substr(0, key.find('@'));
    repoLoc repo = loc->base();
    heardChat(base, id);
    eachRepo(repo.owner, [&](const std::string& name) {
      if (name.size() > repo.name.size() && name.starts_with(repo.name) && name[repo.name.size()] == '@')
        heardChat(base + name.substr(repo.name.size()), id);
    });
    heardChat("@" + repo.owner, id);
  };
}

}  // namespace vasp
