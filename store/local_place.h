// A folder on this machine as a place: its files, its event stream, its chats, and the sharing paths
// that belong to its copy on the cloud.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "store/place.h"

namespace vasp {

// localLinks holds what a local place asks of layers built above the stores (houses, the cloud link,
// the machine's sign-in). An empty function counts as "nothing known": no houses, not signed in, not
// on the cloud. Set them at start-up; they are read without a lock afterwards.
struct localLinks {
  // houseTree is the store of a folder that is a whole house (a shelf of places), null for any other.
  std::function<std::shared_ptr<store>(const std::string& root, const std::string& key)> houseTree;
  // mayWrite tells, for a folder that lies in a house, whether the user may change path in it (only
  // inside folders that are the user's own).
  std::function<bool(const std::string& root, std::string_view path)> mayWrite;
  // who is the account this machine is signed in as; token its bearer token.
  std::function<std::string()> who;
  std::function<std::string()> token;
  // onCloud tells whether the folder is linked to its copy on the cloud.
  std::function<bool(const std::string& root)> onCloud;
  // knock serves the place named by address, held in a house here or on the cloud; without it an
  // address answers 404 "no such address".
  std::function<void(response& w, request& r, std::string_view address, std::string_view rest)> knock;
  // raiseCursor passes a tab's cursor on to the cloud copy of the folder, in the background.
  std::function<void(const std::string& root, const std::string& key, std::string_view tab, std::string_view body)>
      raiseCursor;
  // bridge starts relaying the cloud copy's stream into the folder's own for one stream of the tab
  // (session "" for a plain stream) and gives the release to call when that stream ends.
  std::function<std::function<void()>(const std::string& root, const std::string& key, std::string_view tab)>
      bridge;
  // relay forwards the request for path to the folder's cloud copy and answers with what the cloud said;
  // it returns that status, or 0 with nothing written when the cloud could not be asked.
  std::function<int(response& w, request& r, const std::string& root, std::string_view path)> relay;
  // relayChat is relay for a path of the chats, keeping what passes in the folder's own chats too.
  std::function<int(response& w, request& r, const std::string& root, std::string_view path)> relayChat;
};
localLinks& localLink();

// storeFor is the store of a folder on this machine: a house's shelf when the folder is a house,
// otherwise the folder itself on disk under key.
std::shared_ptr<store> storeFor(const std::string& root, const std::string& key);

// localURL is where the place with stream key key is served: "/api/users/NAME/file/me" for "@NAME",
// "/api/repo/KEY/file/me" otherwise.
std::string localURL(std::string_view key);

class localPlace : public place {
 public:
  localPlace(std::string root, std::string key) : root(std::move(root)), key(std::move(key)) {}
  std::string root;  // the absolute folder
  std::string key;   // its stream key

  std::shared_ptr<store> tree() override;
  std::string stream() override { return key; }
  std::string url(std::string_view) override { return localURL(key); }
  std::string who() override;
  bool may(std::string_view path, int level) override;
  void events(response& w, request& r, std::string_view tab) override;
  bool shares(std::string_view path) override;
  void share(response& w, request& r, std::string_view path) override;
  void chats(response& w, request& r, std::string_view path) override;
  void knock(response& w, request& r, std::string_view address, std::string_view rest) override;
  void cursorMoved(std::string_view tab, std::string_view body) override;

  // remembered answers a request of the chats from what this machine kept of them, for when the cloud
  // cannot be asked: the chat list and chat files can be read, nothing can be changed.
  void remembered(response& w, request& r, std::string_view path);

 private:
  bool inHouse() const;
  bool hasGit() const;
  bool bridged() const;
};

}  // namespace vasp
