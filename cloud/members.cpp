// Member lists and the roles they give.
#include "cloud/members.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "cloud/accounts.h"
#include "cloud/activity.h"
#include "cloud/names.h"
#include "cloud/places_changed.h"
#include "cloud/repos.h"
#include "store/place.h"
#include "store/put_at.h"
#include "store/vasp_store.h"

namespace vasp {

namespace {

// Serializes each read-modify-write of a member list or an invitation file (setLine, addInviteTo,
// removeInviteFrom and the clearing in takeInvites), so two edits of one file cannot drop each
// other's lines; it is created on first use and never destroyed.
std::mutex& editMu() {
  static auto* mu = new std::mutex;
  return *mu;
}

using roleMap = std::map<std::string, std::string, std::less<>>;

// A cached list is good only while its generation equals placesGeneration(); the map is shared as
// const, so a caller keeps reading its copy after the entry is replaced.
struct cachedRoles {
  uint64_t generation = 0;
  std::shared_ptr<const roleMap> roles;
};

// cacheMu guards roleCache only for lookup and store, not while a file is read, so two threads may
// read one file at once and the later store wins.
std::mutex cacheMu;
std::unordered_map<std::string, cachedRoles>& roleCache() {
  static auto* m = new std::unordered_map<std::string, cachedRoles>;
  return *m;
}

// The cast to unsigned char keeps bytes above 0x7f a valid argument to std::isspace.
std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
  return std::string(s);
}

// usable tells whether a member line can stand: a line someone broke by hand is left out, not fatal.
bool usable(const member& m) {
  // "*" is the everyone entry and passes without being an account name; a level with a control
  // byte, or an empty one as in "bob:", drops the line.
  if (m.name != "*" && !validAccountName(m.name)) return false;
  for (unsigned char c : m.level)
    if (c < 0x20) return false;
  return !m.level.empty();
}

// rolesIn is a list file's entries, shared from the cache while the places generation stands.
std::shared_ptr<const roleMap> rolesIn(const std::string& file) {
  // The generation is read before the file, so if a change lands while the file is read, the entry
  // carries the older number and the next call reads again.
  uint64_t now = placesGeneration();
  {
    std::lock_guard g(cacheMu);
    auto it = roleCache().find(file);
    if (it != roleCache().end() && it->second.generation == now) return it->second.roles;
  }
  auto roles = std::make_shared<roleMap>();
  for (auto& line : readLines(file)) {
    auto m = splitMember(line);
    // A name listed twice keeps its last usable line.
    if (usable(m)) (*roles)[m.name] = m.level;
  }
  std::lock_guard g(cacheMu);
  roleCache()[file] = {now, roles};
  return roles;
}

// setLine replaces name's line in loc's list with name:level, or removes it for an empty level.
result<> setLine(const repoLoc& loc, std::string_view name, std::string_view level) {
  // The lock spans the read and the write; every line whose name is name goes, including a bare
  // "bob" line that splitMember reads as bob with edit.
  std::lock_guard g(editMu());
  std::string file = membersFile(loc);
  std::vector<std::string> kept;
  for (auto& line : readLines(file))
    if (splitMember(line).name != name) kept.push_back(line);
  // Example: lines alice:edit and bob:edit with setLine(loc, "bob", "view") give alice:edit and
  // bob:view; with an empty level only alice:edit is left.
  if (!level.empty()) kept.push_back(std::string(name) + ":" + std::string(level));
  return writeLines(file, std::move(kept));
}

// Unpadded URL-safe Base64: acc gathers bits and each full six is taken from the top; only its low
// bits are read, so bits shifted past 32 do no harm. A 32-byte SHA-256 digest is 256 bits, 42 full
// characters with 4 bits left over, so 43 characters.
std::string base64url(const unsigned char* bytes, size_t n) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; i++) {
    acc = (acc << 8) | bytes[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += abc[(acc >> bits) & 63];
    }
  }
  // The leftover bits are padded with zeros on the right to make one last six-bit character.
  if (bits > 0) out += abc[(acc << (6 - bits)) & 63];
  return out;
}

// An address needs an '@', at most 254 bytes and no control byte, space, DEL, '/', '\' or ':';
// bytes above 0x7f pass.
bool validAddress(std::string_view email) {
  if (email.size() > 254 || email.find('@') == std::string_view::npos) return false;
  for (unsigned char c : email)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// The level follows the last ':' and the place splits at the first '/': "alice/notes:view" gives
// alice/notes with view, "alice:edit" the account alice with edit, and text without ':' is all
// place with an empty level.
repoLoc parseInviteRef(std::string_view ref, std::string& level) {
  auto colon = ref.rfind(':');
  level = colon == std::string_view::npos ? "" : std::string(ref.substr(colon + 1));
  ref = ref.substr(0, colon);
  auto slash = ref.find('/');
  if (slash == std::string_view::npos) return {std::string(ref), ""};
  return {std::string(ref.substr(0, slash)), std::string(ref.substr(slash + 1))};
}

std::string inviteFile(std::string_view email) { return invitesDir() + "/" + inviteKey(email); }

}  // namespace

// A level carrying a folder word, such as "view secret", and the request mark "ask" both rank 0,
// like any unknown text.
int roleLevel(std::string_view role) {
  if (role == "see") return 1;
  if (role == "view") return 2;
  if (role == "edit") return 3;
  if (role == "own") return 4;
  return 0;
}

std::string roleName(int level) {
  static const char* names[] = {"", "see", "view", "edit", "own"};
  return level >= 0 && level <= 4 ? names[level] : "";
}

std::string membersFile(const repoLoc& loc) {
  if (loc.name.empty()) return ownerDir(loc.owner) + "/.members";
  return repoPath(loc) + "/collaborators";
}

// A missing or unreadable file gives no lines, since getline fails at once; a line holding a NUL
// byte is skipped.
std::vector<std::string> readLines(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.find('\0') != std::string::npos) continue;
    std::string t = trim(line);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Sorting lets unique drop exact duplicates; an empty list unlinks the file, a file already gone
// being no error. placesChanged runs even when the write fails, so caches keyed on the generation
// read the file again.
result<> writeLines(const std::string& file, std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  result<> done;
  if (lines.empty()) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) done = fail("could not remove " + file);
  } else {
    std::string text;
    for (auto& l : lines) text += l + "\n";
    done = writeAtomic(file, text, 0644);
  }
  placesChanged();
  return done;
}

// Only the first ':' splits, so "*:view a:b" is name * with level "view a:b".
member splitMember(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return {trim(line), "edit"};
  return {trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
}

// A branch uses its base repository's list; the owner is set to own over whatever line the list
// holds for them.
std::map<std::string, std::string> rolesOf(const repoLoc& loc) {
  repoLoc list = loc.name.empty() ? loc : loc.base();
  auto cached = rolesIn(membersFile(list));
  std::map<std::string, std::string> roles(cached->begin(), cached->end());
  roles[loc.owner] = "own";
  return roles;
}

std::string levelOf(const repoLoc& loc, std::string_view name) {
  if (name == loc.owner) return "own";
  auto roles = rolesIn(membersFile(loc.name.empty() ? loc : loc.base()));
  auto it = roles->find(name);
  return it == roles->end() ? "" : it->second;
}

namespace {

std::string entryIn(const roleMap& roles, std::string_view name) {
  auto it = roles.find(name);
  return it == roles.end() ? "" : it->second;
}

// higherOf is the higher of an account entry and a repository entry, the repository's on a tie.
std::string higherOf(std::string account, std::string repo) {
  // Example: account view and repository edit give edit; account edit and repository "ask" give
  // edit; view and view give the repository's entry.
  return roleLevel(account) > roleLevel(repo) ? account : repo;
}

}  // namespace

std::string levelFor(const repoLoc& loc, std::string_view user) {
  // An account loc reads the account list alone; no everyone entry is folded in here, unlike
  // roleAt.
  std::string account = levelOf({loc.owner, ""}, user);
  if (loc.name.empty()) return account;
  return higherOf(std::move(account), levelOf(loc, user));
}

namespace {

// roleFrom is a user's role from the account's list and (for a repository) the repository's.
std::string roleFrom(const roleMap& account, const roleMap* repo, std::string_view owner, std::string_view user) {
  auto level = [&](std::string_view name) {
    std::string a = entryIn(account, name);
    return repo ? higherOf(std::move(a), entryIn(*repo, name)) : a;
  };
  // Only an everyone entry of exactly "view" gives everyone see; "view WORD" ranks 0 and gives
  // nothing here. A caller with no name gets this start.
  std::string start = level("*") == "view" ? "see" : "";
  if (user.empty()) return start;
  if (user == owner) return "own";
  std::string mine = level(user);
  // Example: with * at view and bob's line "ask", ask ranks 0 below see, so bob gets see; bob at
  // edit gets edit.
  return roleLevel(mine) > roleLevel(start) ? mine : start;
}

}  // namespace

std::string roleAt(const repoLoc& loc, std::string_view user) {
  auto account = rolesIn(membersFile({loc.owner, ""}));
  std::shared_ptr<const roleMap> repo;
  if (!loc.name.empty()) repo = rolesIn(membersFile(loc.base()));
  return roleFrom(*account, repo.get(), loc.owner, user);
}

// The account list is taken once here, so later roleAt calls on this object share that snapshot
// even if the generation moves.
ownerRoles::ownerRoles(std::string owner)
    : owner_(std::move(owner)), folder_(ownerDir(owner_) + "/"), account_(rolesIn(membersFile({owner_, ""}))) {}

std::string ownerRoles::roleAt(std::string_view repo, std::string_view user) const {
  std::string file;
  file.reserve(folder_.size() + repo.size() + 20);
  // The path is folder_, the repository name cut at its first '@', then "/.git/collaborators", so
  // "notes@draft" reads notes's list.
  file.append(folder_).append(repo.substr(0, repo.find('@'))).append("/.git/collaborators");
  return roleFrom(*account_, rolesIn(file).get(), owner_, user);
}

bool mayAt(const repoLoc& loc, std::string_view user, int level) { return roleLevel(roleAt(loc, user)) >= level; }

bool mayIn(const repoLoc& loc, std::string_view user, std::string_view path, int level) {
  // Only an edit-level request is lowered; an own-level request under chats stays own.
  if (level == editLevel && path.starts_with(".vasp/chats/")) level = viewLevel;
  return mayAt(loc, user, level);
}

bool outranks(const repoLoc& loc, std::string_view caller, std::string_view level) {
  // Strictly above: an editor may grant edit but not own.
  return roleLevel(level) > roleLevel(roleAt(loc, caller));
}

std::string wordOf(const repoLoc& loc) {
  if (loc.name.empty()) return "";
  // Example: "view  secret word" gives "secret word"; a plain "view" gives "".
  std::string everyone = levelOf(loc, "*");
  return everyone.starts_with("view ") ? trim(everyone.substr(5)) : "";
}

bool opensByWord(const repoLoc& loc, std::string_view key) {
  // Only the text after the first '~' is compared; what comes before it is not looked at here. The
  // length test comes first because CRYPTO_memcmp compares a fixed count of bytes.
  auto tilde = key.find('~');
  if (tilde == std::string_view::npos) return false;
  std::string word = wordOf(loc);
  if (word.empty()) return false;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(word.data()), word.size(), digest);
  std::string want = base64url(digest, sizeof digest);
  std::string_view got = key.substr(tilde + 1);
  return got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

shareAnswer share(const repoLoc& loc, std::string_view caller, std::string_view name, std::string_view body) {
  // The first word of body is the level and the rest are joined with single spaces into the word:
  // "view  my   word" gives view and "my word".
  std::istringstream words{std::string(body)};
  std::string level, word;
  words >> level;
  for (std::string w; words >> w;) word += (word.empty() ? "" : " ") + w;
  // "see" and any unknown level become edit; for * the level is always view, and the rank test
  // below uses this final level.
  if (level != "view" && level != "own") level = "edit";
  if (name == "*") level = "view";
  if (outranks(loc, caller, level)) return {403, "not yours"};
  std::string kind = loc.name.empty() ? "account.share" : "repo.share";
  std::string place = loc.name.empty() ? loc.owner : loc.key();

  if (name == "*") {
    if (loc.name.empty()) return {400, "a word opens one folder"};
    // The everyone entry goes on the base list, so all branches share it; the event leaves the
    // word out.
    if (!setLine(loc.base(), "*", word.empty() ? "view" : "view " + word)) return {500, "server error"};
    event(caller, kind, {{"place", place}, {"member", "*"}, {"level", "view"}});
    return {};
  }
  std::string who(name);
  // An address that belongs to an account shares with that account; without one, an invitation is
  // stored and the mail hook is told.
  if (name.find('@') != std::string_view::npos) {
    if (!validAddress(name)) return {400, "bad address"};
    std::string address = lowerEmail(name);
    who = userByEmail(address);
    if (who.empty()) {
      if (!addInviteTo(address, loc, level)) return {500, "server error"};
      event(caller, kind, {{"place", place}, {"member", address}, {"level", level}});
      if (auto& send = cloudHook().sendInvite) send(caller, loc, address, level);
      return {};
    }
  }
  if (!userExists(who)) return {404, "no such name"};
  // Sharing with oneself succeeds without a change.
  if (who == caller) return {};
  repoLoc list = loc.name.empty() ? loc : loc.base();
  // On a repository a share never lowers: when the present entry ranks at least level, nothing is
  // written. On an account the line is replaced and may lower. A pending "ask" ranks 0 and is
  // replaced.
  if (!loc.name.empty() && roleLevel(level) <= roleLevel(levelOf(list, who))) return {};
  if (!setLine(list, who, level)) return {500, "server error"};
  event(caller, kind, {{"place", place}, {"member", who}, {"level", level}});
  // Mail goes only when the hook is set and the account has an address.
  if (auto& send = cloudHook().sendInvite; send && !emailOf(who).empty()) send(caller, loc, emailOf(who), level);
  return {};
}

shareAnswer unshare(const repoLoc& loc, std::string_view caller, std::string_view name) {
  repoLoc list = loc.name.empty() ? loc : loc.base();
  // For an address only its invitation is taken back.
  if (name.find('@') != std::string_view::npos) {
    if (!validAddress(name)) return {400, "bad address"};
    if (!removeInviteFrom(lowerEmail(name), list)) return {500, "server error"};
    return {};
  }
  // A caller cannot remove a member whose entry ranks above the caller's own role, nor the owner.
  if (outranks(loc, caller, levelOf(list, name))) return {403, "not yours"};
  if (name == loc.owner) return {403, "not yours"};
  if (!setLine(list, name, "")) return {500, "server error"};
  return {};
}

shareAnswer knock(const repoLoc& loc, std::string_view user, bool on) {
  repoLoc list = loc.name.empty() ? loc : loc.base();
  if (user.empty() || !validAccountName(user) || user == loc.owner) return {404, "404 page not found"};
  if (!on) {
    if (!setLine(list, user, "")) return {500, "server error"};
    return {};
  }
  // asking is read before the write, so only a first request mails the doorkeepers; repeating the
  // PUT mails nothing.
  bool asking = levelOf(list, user) == "ask";
  if (!setLine(list, user, "ask")) return {500, "server error"};
  event(user, "repo.knock", {{"place", loc.name.empty() ? loc.owner : loc.key()}, {"member", user}});
  if (auto& send = cloudHook().sendAsk; send && !asking) send(user, loc);
  return {};
}

std::vector<std::string> doorkeepers(const repoLoc& loc) {
  // Names from both lists are gathered; the owner is among them because rolesOf adds them, and so
  // counts as a doorkeeper.
  std::map<std::string, std::string> names = rolesOf({loc.owner, ""});
  if (!loc.name.empty())
    for (auto& [n, l] : rolesOf(loc)) names[n] = l;
  std::vector<std::string> out;
  for (auto& [n, l] : names)
    if (n != "*" && mayAt(loc, n, editLevel)) out.push_back(n);
  return out;
}

std::string shareText(const repoLoc& loc, std::string_view caller) {
  // The caller's role decides what is shown; a caller with no name gets the start role.
  int rank = roleLevel(roleAt(loc, caller));
  std::string out = loc.owner + " own\n";
  struct shown {
    std::string name, level;
    bool via = false;
  };
  std::map<std::string, shown> names;
  if (!loc.name.empty())
    for (auto& [n, l] : rolesOf(loc)) names[n] = {n, l, false};
  // Account entries are merged for an account, or for a repository only when the caller is at edit
  // or above; on a repository they are marked via and replace a name's entry only when they rank
  // strictly higher.
  if (loc.name.empty() || rank >= editLevel)
    for (auto& [n, l] : rolesOf({loc.owner, ""})) {
      auto it = names.find(n);
      if (it == names.end()) names[n] = {n, l, !loc.name.empty()};
      else if (roleLevel(l) > roleLevel(it->second.level)) it->second = {n, l, true};
    }
  // The owner is printed first and removed here so it is not listed twice.
  names.erase(loc.owner);
  std::vector<shown> list;
  for (auto& [n, s] : names) list.push_back(s);
  // stable_sort keeps the map's order by name and moves own entries ahead of the rest.
  std::stable_sort(list.begin(), list.end(),
                   [](const shown& a, const shown& b) { return (a.level == "own") > (b.level == "own"); });
  for (auto& s : list) {
    std::string level = s.level;
    // Below edit the folder word of the everyone entry is cut: "view secret" shows as "view".
    if (s.name == "*" && rank < editLevel) level = level.substr(0, level.find(' '));
    out += s.name + " " + level + (s.via ? " via\n" : "\n");
  }
  // Only the owner sees pending invitations: each invitation file whose name does not start with
  // '.' is read, and each line naming this list adds the file name and its level.
  if (caller == loc.owner) {
    std::vector<std::string> pending;
    repoLoc list = loc.name.empty() ? loc : loc.base();
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(invitesDir(), ec)) {
      std::string address = e.path().filename().string();
      if (address.starts_with('.')) continue;
      for (auto& line : readLines(e.path().string())) {
        std::string level;
        if (parseInviteRef(line, level) == list) pending.push_back(address + " " + level + "\n");
      }
    }
    std::sort(pending.begin(), pending.end());
    for (auto& p : pending) out += p;
  }
  return out;
}

void serveShare(response& w, request& r, const repoLoc& loc, std::string_view caller, std::string_view path) {
  // The text after .vasp splits at its first '/': "members/bob" is kind members and name bob; with
  // no '/' the name is empty.
  auto after = cutVasp(path);
  std::string_view rest = after ? *after : std::string_view();
  auto slash = rest.find('/');
  std::string_view kind = rest.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  int rank = roleLevel(roleAt(loc, caller));
  auto& hook = cloudHook();

  // Reads take no name; visits needs edit, while members and domains need no rank here.
  if (r.method == "GET" || r.method == "HEAD") {
    if (!name.empty()) return fault(w, "404 page not found", 404);
    std::string text;
    if (kind == "members") text = shareText(loc, caller);
    else if (kind == "visits" && rank >= editLevel) text = hook.visitsText ? hook.visitsText(loc) : "";
    else if (kind == "domains") text = hook.domainsText ? hook.domainsText(loc) : "";
    else return fault(w, "404 page not found", 404);
    w.head().set("Content-Type", "text/plain; charset=utf-8");
    w.write(text);
    return;
  }
  if (r.method != "PUT" && r.method != "DELETE") return fault(w, "method not allowed", 405);
  // A body over 4096 bytes is refused before any change.
  auto body = r.body(4096);
  if (!body) return fault(w, "request body too large", 413);
  std::string text = trim(*body);
  shareAnswer a{404, "404 page not found"};
  if (kind == "members" && !name.empty()) {
    // The everyone entry needs own, other names edit; below view a caller may only knock under
    // their own name, and anything else stays 404.
    int need = name == "*" ? ownLevel : editLevel;
    if (rank >= need) a = r.method == "PUT" ? share(loc, caller, name, text) : unshare(loc, caller, name);
    else if (rank < viewLevel && !caller.empty() && name == caller) a = knock(loc, caller, r.method == "PUT");
  } else if (kind == "domains" && !name.empty() && rank >= ownLevel && hook.domain) {
    a = hook.domain(loc, caller, name, r.method == "PUT");
  }
  // Otherwise the answer's status is written with no body.
  if (a.status >= 400) return fault(w, a.message, a.status);
  w.status(a.status);
}

std::string inviteKey(std::string_view email) {
  std::string key = lowerEmail(email);
  // Each byte of the lowered address outside a-z, 0-9 and . + - _ @ becomes '_', so a '/' in an
  // address turns into '_'.
  for (auto& c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '_' || c == '@';
    if (!ok) c = '_';
  }
  // A key of dots alone would name the folder itself or its parent.
  if (key.find_first_not_of('.') == std::string::npos) key = "_" + key;
  return key;
}

std::vector<invite> invitesFor(std::string_view email) {
  std::vector<invite> out;
  for (auto& line : readLines(inviteFile(email))) {
    invite i;
    i.loc = parseInviteRef(line, i.level);
    // Lines whose owner or repository name fail the name checks are dropped.
    if (validAccountName(i.loc.owner) && (i.loc.name.empty() || validRepoName(i.loc.name))) out.push_back(i);
  }
  return out;
}

result<> addInviteTo(std::string_view email, const repoLoc& loc, std::string_view level) {
  // The address is checked before the lock; an earlier invitation to the same place is replaced,
  // so the last level stands.
  if (!validAddress(email)) return fail("bad address");
  std::lock_guard g(editMu());
  std::string file = inviteFile(email);
  std::vector<std::string> kept;
  for (auto& line : readLines(file)) {
    std::string l;
    if (parseInviteRef(line, l) != loc) kept.push_back(line);
  }
  kept.push_back(loc.key() + ":" + std::string(level));
  return writeLines(file, std::move(kept));
}

result<> removeInviteFrom(std::string_view email, const repoLoc& loc) {
  std::lock_guard g(editMu());
  std::string file = inviteFile(email);
  std::vector<std::string> kept;
  for (auto& line : readLines(file)) {
    std::string l;
    // Only lines naming loc exactly go; the address is not checked here.
    if (parseInviteRef(line, l) != loc) kept.push_back(line);
  }
  return writeLines(file, std::move(kept));
}

void takeInvites(std::string_view email, std::string_view account) {
  for (auto& i : invitesFor(email)) {
    // Places that no longer exist are skipped, and an invitation only raises the account's entry,
    // so an "ask" line (rank 0) is replaced.
    if (!i.loc.name.empty() && !repoExists(i.loc)) continue;
    if (i.loc.name.empty() && !userExists(i.loc.owner)) continue;
    if (roleLevel(i.level) > roleLevel(levelOf(i.loc, account))) (void)setLine(i.loc, account, i.level);
  }
  // Afterwards all invitations are dropped, used or not; writing an empty list removes the file.
  std::lock_guard g(editMu());
  (void)writeLines(inviteFile(email), {});
}

}  // namespace vasp
