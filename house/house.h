// Houses and the shelf: each signed-in account has one folder on this machine, its house, under the
// shelf (~/Quorbel). Each folder in a house is a checkout of one of the account's repositories; new
// folders and loose files dropped into it are taken in and born on the cloud.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/entry.h"
#include "store/store.h"

namespace vasp {

// house is one house folder, shared by pointer; it lives until the process ends or it is closed.
struct house {
  std::string root;   // the house folder, links resolved; the registry key
  std::string key;    // its stream key, "@" + owner
  std::string owner;  // the account
  std::string token;  // the account's machine token for the cloud (may be empty)
  std::vector<std::string> env;  // what git needs with the cloud: credEnv and cloudGitEnv
  // owner, token and env are replaced under the houses lock by a new sign-in; copy them with credsOf
  // from any thread but the one that made the house.

  std::once_flag once;  // the first recall loads the cache file once
  std::mutex mu;        // guards away and rows
  self away;                     // the account's card as last heard from the cloud
  std::vector<treeEntry> rows;   // the account's rows as last heard from the cloud
};
using houseRef = std::shared_ptr<house>;

// folder is one entry of a house folder.
struct folder {
  std::string name;
  std::string at;      // absolute path
  std::string link;    // resolved target when the entry is a link to a folder
  std::string id;      // the folder's quorbel.id, "" when none
  std::string remote;  // the url of its "quorbel" remote, "" when none
  bool file = false;   // a plain file
};

// housesLock guards the registry of houses and the set of folders being born or cloned.
std::mutex& housesLock();

// shelfDir is HOME/Quorbel. houseDir is the house folder of owner, made with its parents when missing;
// an owner that is not one plain folder name (a "/", "..", a leading ".") is refused, so no name reaches
// outside the shelf. houseKnown tells whether that folder exists.
std::string shelfDir();
result<std::string> houseDir(const std::string& owner);
bool houseKnown(const std::string& owner);

// addHouse registers (or refreshes the token of) the house of owner and wakes its keeper; null when
// its folder cannot be made or resolved.
houseRef addHouse(const std::string& owner, const std::string& token);
// keepEveryHouse waits for the machine's first sign-in, then opens a house for every shelf folder.
void keepEveryHouse();

houseRef houseAt(const std::string& root);
houseRef houseOf(const std::string& owner);
std::vector<houseRef> allHouses();
// forgetHouse takes h out of the registry (close does).
void forgetHouse(const house& h);
// credsOf copies the house's owner, token and git environment, which a new sign-in may replace.
struct houseCreds {
  std::string owner, token;
  std::vector<std::string> env;
};
houseCreds credsOf(const house& h);
// houseHolding is the house that has dir as one of its direct entries, or null.
houseRef houseHolding(const std::string& dir);
// heldAs is houseHolding with the name of the entry that leads to dir (a link's own name).
struct heldEntry {
  houseRef h;
  std::string name;
};
heldEntry heldAs(const std::string& dir);
// meWith is the owner of the house signed in with token whose cached card carries "me"; "" when none.
std::string meWith(const std::string& token);

// The house's view of the account, from the cache file or the cloud.
std::pair<self, std::vector<treeEntry>> recall(house& h);
// hear asks the cloud for the account's listing, keeps it and announces changed rows; false when the
// cloud did not answer with one.
bool hear(house& h);
std::vector<std::string> rowsStirred(const std::vector<treeEntry>& old, const std::vector<treeEntry>& now);
std::string role(house& h, const std::string& name);
bool mine(house& h);
bool holds(house& h, const std::string& name);
std::string idOf(house& h, const std::string& name);
std::vector<folder> folders(const house& h);

// adopt takes the house's new folders and loose files in and starts their births.
void adopt(const houseRef& h);
// close deletes the account's home on the cloud and unlinks every folder of the house (which stay).
result<> close(const houseRef& h);

std::string houseName(std::string_view name);
std::string freeName(const std::string& dir, std::string_view name);
// wrapLoose moves a loose file of the house into a new folder of its own; "" on failure.
std::string wrapLoose(const house& h, const std::string& file);

// plugHouses plugs the houses into the stores' hooks (cloud requests, house owners and roles, house
// trees) and the keepers (a house folder is kept by adopting). Call once at start-up, after startKeepers.
void plugHouses();

// houseStore shows a house as a shelf of places: the cloud's rows merged with the local folders.
std::shared_ptr<shelf> houseStore(const houseRef& h);

}  // namespace vasp
