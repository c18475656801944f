// The cloud's places and finding one by address.
#include "cloud/places.h"

#include <algorithm>
#include <thread>

#include "cloud/account_store.h"
#include "cloud/accounts.h"
#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/names.h"
#include "cloud/repo_chats.h"
#include "cloud/repo_store.h"
#include "cloud/repos.h"
#include "live/stream.h"
#include "store/json_reply.h"
#include "store/nested.h"
#include "store/vasp_store.h"

namespace vasp {

namespace {

// The refusals in this file answer with this plain 404 rather than a permission error, so a place
// the caller may not see reads the same as one that is not there.
void notFound(response& w) { fault(w, "404 page not found", 404); }

// answerChats answers a card with the chats as its rows.
void answerChats(response& w, const vasp::self& card, const std::vector<chatMeta>& chats) {
  // The answer is one JSON object: the card's members at top level, then a "rows" array with one
  // entry per chat in the order given; the two end() calls close the array and then the object.
  std::string json;
  jsonWriter j(json);
  j.object();
  card.writeMembers(j);
  j.key("rows").array();
  for (auto& c : chats) c.writeJSON(j);
  j.end().end().finish();
  writeJSONText(w, json);
}

// firstStep splits a path at its first "/".
std::pair<std::string_view, std::string_view> firstStep(std::string_view path) {
  // For example "a/b/c" gives {"a", "b/c"}, "a" gives {"a", ""} and "" gives {"", ""}; callers
  // read an empty second half as "nothing further inside".
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// caughtUpLater marks user caught up on loc's chats in the background, so a stream never waits on it.
void caughtUpLater(const repoLoc& loc, const std::string& user) {
  // An anonymous caller keeps no caught-up record, so no thread is started.
  if (user.empty()) return;
  // The lambda captures copies of loc and user because the detached thread may outlive this call's
  // arguments; any failure inside caughtUp is not reported back.
  std::thread([loc, user] { caughtUp(loc, user); }).detach();
}

}  // namespace

std::string placeKey(const repoLoc& loc) {
  // A name with "@" already carries its branch; otherwise the head is read from disk, so
  // OWNER/site whose HEAD names main gives "OWNER/site@main".
  if (loc.name.find('@') != std::string::npos) return loc.key();
  return loc.key() + "@" + headBranch(loc);
}

std::string placeName(const repoLoc& loc) {
  auto at = loc.name.find('@');
  if (at == std::string::npos) return loc.name;
  repoLoc base = loc.base();
  // "site@main" becomes "site" when main is the head, and "site@dev" stays as it is, so a branch
  // address that names the head leads to the head folder.
  return loc.name.substr(at + 1) == headBranch(base) ? base.name : loc.name;
}

std::string placeURL(std::string_view address, std::string_view key) {
  if (address == "/explore") return "/api/explore/" + std::string(key);
  auto parts = addressParts(address);
  // An address with no repository part is an account address, such as "@OWNER".
  if (parts.name.empty()) {
    // An invalid account name gives "", the same answer as a repository the index does not know.
    if (!validAccountName(parts.owner)) return "";
    return "/api/users/" + parts.owner + "/file/" + std::string(key);
  }
  if (!validAccountName(parts.owner) || !validRepoName(parts.name)) return "";
  // The lookup uses the name as given, including any @BRANCH, so a branch folder gets its own
  // ID@BRANCH URL.
  auto id = idByLoc(parts.owner, parts.name);
  if (!id) return "";
  return "/api/repo/" + *id + "/file/" + std::string(key);
}

// repoPlace

std::shared_ptr<store> repoPlace::tree() {
  auto s = storeAt(loc, caller);
  // When storeAt finds no repository or no id, the place wraps a shut store instead of handing out
  // a null pointer.
  if (!s) return std::make_shared<vaspStore>(std::make_shared<shut>());
  // A byWord caller with no role of their own gets "see", which matches may allowing such callers
  // nothing above seeLevel.
  if (byWord && s->role.empty()) s->role = "see";
  return std::make_shared<vaspStore>(std::move(s));
}

std::string repoPlace::url(std::string_view key) { return "/api/repo/" + id + "/file/" + std::string(key); }

bool repoPlace::may(std::string_view path, int level) {
  // A caller who came in by the folder word gets seeLevel at most, on every path and whatever
  // their membership.
  if (byWord) return level <= seeLevel;
  return mayIn(loc, caller, path, level);
}

void repoPlace::events(response& w, request& r, std::string_view tab) {
  if (!caller.empty()) {
    // The caller is marked caught up both when the stream opens and again through onGone when the
    // request ends, so the messages read while watching count; both marks run in the background.
    caughtUpLater(loc, caller);
    r.onGone([l = loc, c = caller] { caughtUpLater(l, c); });
  }
  serveStream(w, r, id, caller, tab);
}

void repoPlace::share(response& w, request& r, std::string_view path) { serveShare(w, r, loc, caller, path); }

void repoPlace::chats(response& w, request&, std::string_view) {
  // Chat lists are refused to callers who came in by the folder word.
  if (byWord) return notFound(w);
  answerChats(w, tree()->self(""), repoChatList(loc));
}

void repoPlace::knock(response& w, request& r, std::string_view address, std::string_view rest) {
  // The address is resolved again for the same caller, so being inside this repository grants
  // nothing at the other place.
  knockCloud(w, r, address, rest, caller);
}

// accountPlace

std::shared_ptr<store> accountPlace::tree() {
  return std::make_shared<vaspStore>(std::make_shared<nested>(std::make_shared<accountStore>(owner, caller)));
}

std::string accountPlace::url(std::string_view key) { return "/api/users/" + owner + "/file/" + std::string(key); }

bool accountPlace::may(std::string_view path, int level) {
  accountStore shelf(owner, caller);
  // Anyone may read the avatar; any other level needs the caller to be the owner.
  if (path == ".avatar") return level <= seeLevel || caller == owner;
  auto [name, rest] = firstStep(path);
  if (sharePath(path)) {
    // A repository's sharing paths first need the repository to be one the caller may see: the
    // account's rule alone would read out the members of a repository hidden from them.
    if (name != ".vasp" && !(validRepoName(name) && repoExists({owner, std::string(name)}) &&
                             mayAt({owner, std::string(name)}, caller, seeLevel)))
      return false;
    // Once the repository itself is visible, a caller with view level or above on the account may
    // act on sharing at any level.
    if (shelf.level() >= viewLevel) return true;
    // A lower caller may only look, and only when the account's seen() list is not empty.
    return level == seeLevel && !shelf.seen().empty();
  }
  // The account root allows anything below editLevel to every caller; editing it is for the owner
  // only.
  if (path.empty()) return level < editLevel || caller == owner;
  if (path == ".name") return shelf.level() >= level;
  // The account's own .vasp folder is readable at seeLevel by anyone; higher levels need that much
  // account level.
  if (name == ".vasp") return level == seeLevel || shelf.level() >= level;
  if (!validRepoName(name)) return false;
  // NAME@HEAD is turned into NAME so that the rules and the store look at the same folder.
  repoLoc loc{owner, placeName({owner, std::string(name)})};
  // Creating, renaming or deleting a whole repository entry: an existing repository needs the
  // caller's role there to be "own"; a new one needs edit level on the account.
  if (rest.empty() && level == editLevel) {
    if (repoExists(loc)) return roleAt(loc, caller) == "own";
    return shelf.level() >= editLevel;
  }
  // Anything deeper is judged by the repository's own rules, with the path taken relative to the
  // repository.
  return mayIn(loc, caller, rest, level);
}

void accountPlace::events(response& w, request& r, std::string_view tab) { serveStream(w, r, "@" + owner, caller, tab); }

bool accountPlace::shares(std::string_view path) { return path == ".avatar" || sharePath(path); }

void accountPlace::share(response& w, request& r, std::string_view path) {
  // Anyone may look at a face; only its owner changes it.
  if (path == ".avatar") {
    // Reading is open to all; any other method needs may at editLevel.
    if (r.method != "GET" && r.method != "HEAD" && !may(path, editLevel)) return notFound(w);
    return serveAvatar(w, r, owner);
  }
  // Changing sharing under the account needs at least view level on it.
  if (r.method != "GET" && r.method != "HEAD" && accountStore(owner, caller).level() < viewLevel) return notFound(w);
  auto [name, rest] = firstStep(path);
  // The account's own .vasp sharing is served with an empty repository name and the full path.
  if (name == ".vasp") return serveShare(w, r, {owner, ""}, caller, path);
  if (!validRepoName(name) || !repoExists({owner, std::string(name)})) return notFound(w);
  // The repository's sharing is served with the path inside it, under its head-normalized name.
  serveShare(w, r, {owner, placeName({owner, std::string(name)})}, caller, rest);
}

void accountPlace::chats(response& w, request&, std::string_view) {
  std::vector<chatMeta> all;
  // Only repositories the caller may see contribute chats; the listing itself comes newest folder
  // first.
  auto rows = listReposIn(owner, [&](const repoLoc& loc) { return mayAt(loc, caller, seeLevel); });
  for (auto& row : rows)
    for (auto& c : repoChatList({owner, row.name})) all.push_back(std::move(c));
  // Chats are ordered by their last update, newest first; stable_sort keeps the listing order
  // between chats that share a time.
  std::stable_sort(all.begin(), all.end(), [](const chatMeta& a, const chatMeta& b) { return a.updated > b.updated; });
  answerChats(w, accountStore(owner, caller).self(""), all);
}

void accountPlace::knock(response& w, request& r, std::string_view address, std::string_view rest) {
  knockCloud(w, r, address, rest, caller);
}

// explorePlace

std::shared_ptr<store> explorePlace::tree() {
  return std::make_shared<vaspStore>(std::make_shared<nested>(std::make_shared<exploreStore>(caller)));
}

std::string explorePlace::url(std::string_view key) { return "/api/explore/" + std::string(key); }

bool explorePlace::may(std::string_view path, int level) {
  // Explore is read-only: any level above seeLevel is refused on every path.
  if (level > seeLevel) return false;
  auto [owner, inside] = firstStep(path);
  auto [name, rest] = firstStep(inside);
  // The path is OWNER/NAME/rest: an owner-only path such as "OWNER", or any .vasp entry, is always
  // visible.
  if (owner == ".vasp" || name.empty() || name == ".vasp") return true;
  if (!validAccountName(owner) || !validRepoName(name)) return false;
  // Otherwise the repository must be visible to the caller at seeLevel.
  return mayAt({std::string(owner), std::string(name)}, caller, seeLevel);
}

void explorePlace::events(response& w, request& r, std::string_view tab) { serveStream(w, r, "/explore", caller, tab); }

void explorePlace::share(response& w, request& r, std::string_view path) {
  auto [owner, inside] = firstStep(path);
  auto [name, rest] = firstStep(inside);
  // Sharing a .vasp folder is not possible from explore, only from a repository itself.
  if (!validAccountName(owner) || !validRepoName(name) || name == ".vasp") return notFound(w);
  repoLoc loc{std::string(owner), placeName({std::string(owner), std::string(name)})};
  // A missing repository and a hidden one both answer 404.
  if (!repoExists(loc) || !mayAt(loc, caller, seeLevel)) return notFound(w);
  serveShare(w, r, loc, caller, rest);
}

// The explore card goes out with an empty list of rows.
void explorePlace::chats(response& w, request&, std::string_view) { answerChats(w, exploreStore(caller).self(""), {}); }

void explorePlace::knock(response& w, request& r, std::string_view address, std::string_view rest) {
  knockCloud(w, r, address, rest, caller);
}

std::unique_ptr<place> placeFor(std::string_view address, std::string_view caller) {
  std::string who(caller);
  if (address == "@") {
    // An anonymous caller opening "@" is shown one fixed account rather than being refused.
    std::string owner = who.empty() ? "quorbel" : who;
    if (!userExists(owner)) return nullptr;
    return std::make_unique<accountPlace>(owner, who);
  }
  if (address == "/explore") return std::make_unique<explorePlace>(who);
  auto parts = addressParts(address);
  if (!validAccountName(parts.owner)) return nullptr;
  if (parts.name.empty()) {
    if (!userExists(parts.owner)) return nullptr;
    return std::make_unique<accountPlace>(parts.owner, who);
  }
  if (!validRepoName(parts.name)) return nullptr;
  // NAME@HEAD is normalized before the id lookup so the id and the folder agree.
  repoLoc loc{parts.owner, placeName({parts.owner, parts.name})};
  auto id = idByLoc(loc.owner, loc.name);
  // Every failure, the caller not being allowed to see the repository included, gives null, so
  // nobody can tell a hidden repository from a missing one.
  if (!id || !repoExists(loc) || !mayAt(loc, caller, seeLevel)) return nullptr;
  return std::make_unique<repoPlace>(loc, *id, who);
}

std::unique_ptr<place> repoPlaceFor(std::string_view id, std::string_view caller, std::string_view key) {
  auto loc = locByID(id);
  if (!loc || !repoExists(*loc)) return nullptr;
  // A caller allowed to see the repository gets an ordinary place.
  if (mayAt(*loc, caller, seeLevel)) return std::make_unique<repoPlace>(*loc, std::string(id), std::string(caller));
  // Otherwise a key carrying the folder word opens a byWord place limited to seeing.
  if (opensByWord(*loc, key)) return std::make_unique<repoPlace>(*loc, std::string(id), std::string(caller), true);
  return nullptr;
}

void knockCloud(response& w, request& r, std::string_view address, std::string_view rest, std::string_view caller) {
  auto p = placeFor(address, caller);
  // A missing place and a place the caller may not see answer alike.
  if (!p) return fault(w, "no such address", 404);
  servePlace(w, r, *p, rest);
}

}  // namespace vasp
