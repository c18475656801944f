// The account shelf and the explore shelf.
#include "cloud/account_store.h"

#include <map>

#include <boost/json/array.hpp>

#include "base/git.h"
#include "cloud/accounts.h"
#include "cloud/activity.h"
#include "cloud/hooks.h"
#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/names.h"
#include "cloud/places.h"
#include "cloud/repo_store.h"
#include "cloud/repos.h"
#include "live/events.h"
#include "store/disk_store.h"
#include "store/nested.h"
#include "store/place.h"

namespace vasp {

namespace {

void announce(const std::string& owner, const std::string& name) {
  boost::json::array paths;
  paths.emplace_back(name);
  emit("@" + owner, "tree", {{"paths", std::move(paths)}});
}

// existing is the repository folder name names in owner (its head branch dropped), if there is one.
std::optional<repoLoc> existing(const std::string& owner, std::string_view name) {
  if (!validRepoName(name)) return std::nullopt;
  // The folder tested and returned is the one placeName gives for the owner and name pair, not
  // name as written. An invalid name returns empty before the disk is looked at.
  repoLoc loc{owner, placeName({owner, std::string(name)})};
  if (!repoExists(loc)) return std::nullopt;
  return loc;
}

}  // namespace

// The account itself is the location with an empty repository name, so this ranks the caller's
// role on the whole account rather than on any one repository.
int accountStore::level() { return roleLevel(roleAt({owner, ""}, caller)); }

std::vector<treeEntry> accountStore::seen() {
  // Only repositories the caller may see at seeLevel become rows.
  auto rows = listReposIn(owner, [&](const repoLoc& loc) { return mayAt(loc, caller, seeLevel); });
  addVisits(rows);
  return rows;
}

void accountStore::addVisits(std::vector<treeEntry>& rows) {
  // When the peopleToday hook is empty, the rows keep their visits untouched. Otherwise only rows
  // with a non-empty live field, on which the caller may edit, get a count.
  if (auto& people = cloudHook().peopleToday)
    for (auto& row : rows)
      if (!row.live.empty() && mayAt({owner, row.name}, caller, editLevel)) row.visits = people({owner, row.name});
}

// Gives nullptr for a name that fails validation or names no repository. Otherwise it returns the
// store for that location, opened for this caller.
std::shared_ptr<store> accountStore::inner(std::string_view name) {
  auto loc = existing(owner, name);
  if (!loc) return nullptr;
  return storeAt(*loc, caller);
}

// Serves the owner's whole folder ROOT/OWNER from disk, keyed "@owner".
std::shared_ptr<store> accountStore::home() { return std::make_shared<diskStore>(ownerDir(owner), "@" + owner); }

result<std::vector<treeEntry>> accountStore::list(std::string_view path) {
  // Only the account's root ("" or ".") can be listed; any deeper path fails as missing.
  if (!path.empty() && path != ".") return fail(noSuchPath());
  std::map<std::string, std::string> roles;
  ownerRoles book(owner);
  auto rows = listReposIn(owner, [&](const repoLoc& loc) {
    // The ownerRoles book is built once for the owner and asked per repository. An empty role
    // hides the repository, and the role found is kept so the loop below can attach it to its row.
    std::string role = book.roleAt(loc.name, caller);
    if (role.empty()) return false;
    roles[loc.name] = std::move(role);
    return true;
  });
  addVisits(rows);
  for (auto& row : rows) row.role = roles[row.name];
  // Only the owner looking at their own account gets the explore row. They also get one "@name"
  // directory row for each name sharedWith returns for them.
  if (caller == owner) {
    treeEntry explore;
    explore.name = "explore";
    explore.key = "/explore";
    explore.dir = true;
    rows.push_back(explore);
    for (auto& other : sharedWith(caller)) {
      treeEntry r;
      r.name = "@" + other;
      r.key = "@" + other;
      r.dir = true;
      rows.push_back(r);
    }
  }
  return rows;
}

result<> accountStore::bear(std::string_view name, std::string_view id) {
  // A taken name fails the same way as an invalid one, so bear never tells the caller that a name
  // exists.
  if (!validAccountName(owner) || !validRepoName(name) || repoExists({owner, std::string(name)}))
    return fail(noSuchPath());
  repoLoc loc{owner, std::string(name)};
  // A plain name makes a bare repository with identity id. A NAME@BRANCH name goes to addBranch
  // instead, and id is not used.
  if (name.find('@') == std::string_view::npos) {
    // A repoExistsErr from a creation racing this one is also reported as noSuchPath, matching the
    // check above.
    if (auto made = createBareRepo(loc, id); !made) return fail(made.error() == repoExistsErr() ? noSuchPath() : made.error());
  } else if (auto made = addBranch(loc); !made) {
    return made;
  }
  event(caller, "repo.create", {{"repo", loc.key()}});
  announce(owner, loc.name);
  return {};
}

result<> accountStore::plant(std::string_view name, std::string_view from) {
  // Copies may not be branch folders: a name holding '@' is refused.
  if (!validRepoName(name) || name.find('@') != std::string_view::npos || repoExists({owner, std::string(name)}))
    return fail(noSuchPath());
  auto slash = from.find('/');
  if (slash == std::string_view::npos) return fail(noSuchPath());
  // from is split at its first slash: "alice/site" gives owner "alice" and the name baseOf returns
  // for "site".
  repoLoc src{std::string(from.substr(0, slash)), std::string(baseOf(from.substr(slash + 1)))};
  // A source the caller may not see fails exactly like a missing one.
  if (!validAccountName(src.owner) || !validRepoName(src.name) || !repoExists(src) || !mayAt(src, caller, seeLevel))
    return fail(noSuchPath());
  // When the settle hook is set and the source has an id, the hook runs before anything of the
  // source is fetched.
  if (auto& settle = cloudHook().settle)
    if (auto id = idByLoc(src.owner, src.name)) settle(*id);
  repoLoc loc{owner, std::string(name)};
  auto made = createBareRepo(loc);
  if (!made) return fail(made.error() == repoExistsErr() ? noSuchPath() : made.error());
  // Fetches every head branch of the source's git folder into the new repository. The "+" forces
  // each ref, and --update-head-ok lets git write the branch HEAD points to.
  auto fetched = gitAt(repoDir(loc), {"fetch", "-q", "--update-head-ok", repoPath(src), "+refs/heads/*:refs/heads/*"});
  // A failed fetch deletes the half-made repository, ignoring the deletion's result, and returns
  // the fetch error.
  if (!fetched) {
    (void)deleteRepo(loc);
    return fail(fetched.error());
  }
  (void)gitRepo(loc, {"symbolic-ref", "HEAD", "refs/heads/" + headBranch(src)});
  (void)checkoutHead(loc);
  event(caller, "repo.create", {{"repo", loc.key()}, {"from", src.key()}});
  announce(owner, loc.name);
  return {};
}

result<> accountStore::drop(std::string_view name) {
  // An empty name deletes the whole account, not a repository.
  if (name.empty()) return deleteAccount(owner);
  if (!validRepoName(name) || !repoExists({owner, std::string(name)})) return fail(noSuchPath());
  return deleteRepo({owner, std::string(name)});
}

result<> accountStore::shift(std::string_view from, std::string_view to) {
  // Only the source is checked here; the new name to is left to renameRepo.
  if (!validRepoName(from) || !repoExists({owner, std::string(from)})) return fail(noSuchPath());
  return renameRepo(owner, from, to);
}

int64_t accountStore::room() {
  int64_t room = storageRoom(owner);
  // Over the limit, room is 0 and never negative. For example, a 5 GiB limit with 6 GiB used gives
  // -1 GiB, reported as 0.
  return room > 0 ? room : 0;
}

vasp::self accountStore::self(std::string_view) {
  vasp::self c;
  c.key = "@" + owner;
  c.owner = owner;
  c.account = true;
  c.role = roleAt({owner, ""}, caller);
  // The shared list and the me record go only to the owner. An empty caller never matches, even an
  // empty owner.
  if (!caller.empty() && caller == owner) {
    c.shared = sharedWith(caller);
    c.me = toJSON(personalOf(owner));
    while (!c.me.empty() && c.me.back() == '\n') c.me.pop_back();
  }
  return c;
}

std::shared_ptr<store> exploreStore::inner(std::string_view owner) {
  // Gives nullptr for a name that is not an account. Otherwise it opens that account's shelf for
  // the same caller, wrapped in nested.
  if (!userExists(owner)) return nullptr;
  return std::make_shared<nested>(std::make_shared<accountStore>(std::string(owner), caller));
}

result<std::vector<treeEntry>> exploreStore::list(std::string_view path) {
  if (!path.empty() && path != ".") return fail(noSuchPath());
  // Only the root can be listed; it lists the public repositories as seen by this caller.
  return listPublicRepos(caller);
}

vasp::self exploreStore::self(std::string_view) {
  vasp::self c;
  // The explore card has no owner and no role, only its key.
  c.key = "/explore";
  c.account = true;
  return c;
}

}  // namespace vasp
