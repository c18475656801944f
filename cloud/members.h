// Who may do what: member lists of repositories and accounts, the roles they give, sharing and
// requests to join, invitations for addresses without an account, and the HTTP answers of the
// sharing paths ".vasp/members", ".vasp/domains" and ".vasp/visits".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"
#include "cloud/data_root.h"
#include "cloud/hooks.h"

namespace vasp {

// roleLevel ranks a role: "" 0, see 1, view 2, edit 3, own 4; any other text 0. roleName is the role
// of a rank ("" for 0).
int roleLevel(std::string_view role);
std::string roleName(int level);

// membersFile is the member list of loc: ROOT/OWNER/.members for an account (empty name), the
// repository's .git/collaborators otherwise (shared by all its branches).
std::string membersFile(const repoLoc& loc);
// readLines is a list's trimmed non-empty lines ([] when missing); writeLines writes them sorted
// (atomically), removing the file for an empty list.
std::vector<std::string> readLines(const std::string& file);
result<> writeLines(const std::string& file, std::vector<std::string> lines);

// splitMember splits a line NAME:LEVEL at its first ":" (a line without one is NAME with level edit).
struct member {
  std::string name, level;
};
member splitMember(std::string_view line);

// rolesOf is loc's list as name -> level (for a repository without the account's entries), with the
// owner as own; cached until placesChanged. levelOf is one name's entry there ("" when absent).
std::map<std::string, std::string> rolesOf(const repoLoc& loc);
std::string levelOf(const repoLoc& loc, std::string_view name);

// levelFor is the higher of user's entries on the account and on the repository (the repository's on a tie).
std::string levelFor(const repoLoc& loc, std::string_view user);
// roleAt is user's role on loc: the owner own; anyone else their levelFor when it ranks above the
// start, which is see when everyone's entry is exactly view and nothing otherwise.
std::string roleAt(const repoLoc& loc, std::string_view user);
// ownerRoles is roleAt for many repositories of one owner, as a listing asks it: the account's list is
// read once, and each repository's list found without building its path twice.
class ownerRoles {
 public:
  explicit ownerRoles(std::string owner);
  std::string roleAt(std::string_view repo, std::string_view user) const;

 private:
  std::string owner_, folder_;  // folder_: ROOT/OWNER/
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> account_;
};

// mayAt tells whether roleAt ranks at least level; mayIn is mayAt with a level-3 request under
// ".vasp/chats/" counting as level 2 (viewers write chats).
bool mayAt(const repoLoc& loc, std::string_view user, int level);
bool mayIn(const repoLoc& loc, std::string_view user, std::string_view path, int level);
// outranks tells whether level ranks above caller's own role at loc.
bool outranks(const repoLoc& loc, std::string_view caller, std::string_view level);

// wordOf is the folder word of loc's everyone entry ("view WORD"), "" when it has none.
std::string wordOf(const repoLoc& loc);
// opensByWord tells whether an access key of the form A~DIGEST carries the digest of loc's folder word
// (unpadded URL-safe Base64 of its SHA-256), compared in constant time.
bool opensByWord(const repoLoc& loc, std::string_view key);

// share raises name (an account, an address, or * for everyone) on loc to the level in body ("view",
// "own", anything else edit; for * "view" and an optional folder word).
shareAnswer share(const repoLoc& loc, std::string_view caller, std::string_view name, std::string_view body);
// unshare removes name's line (an address: its invitation).
shareAnswer unshare(const repoLoc& loc, std::string_view caller, std::string_view name);
// knock asks user in (on) or takes the request back.
shareAnswer knock(const repoLoc& loc, std::string_view user, bool on);
// doorkeepers are the members of the repository and account lists (not *) who may edit loc.
std::vector<std::string> doorkeepers(const repoLoc& loc);
// shareText is the member list as caller may read it: the owner first, then the others by level.
std::string shareText(const repoLoc& loc, std::string_view caller);
// serveShare answers a sharing path (".vasp/members[/NAME]", ".vasp/domains[/NAME]", ".vasp/visits")
// of loc for caller.
void serveShare(response& w, request& r, const repoLoc& loc, std::string_view caller, std::string_view path);

// Invitations: ROOT/.invites/<inviteKey(email)>, one OWNER/NAME:LEVEL line per place.
std::string inviteKey(std::string_view email);
struct invite {
  repoLoc loc;
  std::string level;
};
std::vector<invite> invitesFor(std::string_view email);
result<> addInviteTo(std::string_view email, const repoLoc& loc, std::string_view level);
result<> removeInviteFrom(std::string_view email, const repoLoc& loc);
// takeInvites turns every invitation of email into a membership of account, then removes them.
void takeInvites(std::string_view email, std::string_view account);

// memberRepos is every repository (branch folders left out) caller may see, cached per caller until
// placesChanged; sharedWith the sorted owners of those, without the caller.
std::vector<repoLoc> memberRepos(std::string_view caller);
std::vector<std::string> sharedWith(std::string_view caller);

}  // namespace vasp
