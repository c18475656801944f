// Account files, the e-mail index, storage, avatars and deleting an account.
#include "cloud/accounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include <boost/json/array.hpp>

#include "base/mime.h"
#include "cloud/activity.h"
#include "cloud/data_root.h"
#include "cloud/members.h"
#include "cloud/names.h"
#include "cloud/places_changed.h"
#include "cloud/repos.h"
#include "live/events.h"
#include "store/put_at.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

std::mutex accountsMu;  // making accounts: a name or address is taken once

// Guards the e-mail index, an address-to-name map. The map is made with new and never deleted, so
// it stays usable at any point of shutdown.
std::mutex emailsMu;
std::unordered_map<std::string, std::string>& emails() {
  static auto* m = new std::unordered_map<std::string, std::string>;
  return *m;
}

struct measured {
  // Marks when the use was measured, on the steady clock, so the age test cannot be upset by
  // wall-clock changes.
  std::chrono::steady_clock::time_point at;
  int64_t used = 0;
};
std::mutex storageMu;
// std::less<> lets find take a string_view without building a std::string, as storageUsed does.
std::map<std::string, measured, std::less<>>& storage() {
  static auto* m = new std::map<std::string, measured, std::less<>>;
  return *m;
}
constexpr auto storageFresh = std::chrono::seconds(300);

// Returns the whole file with surrounding whitespace cut off: "  a@b\n" gives "a@b". A missing
// file or one holding only whitespace gives "".
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  std::string t = s.str();
  size_t a = t.find_first_not_of(" \t\r\n"), b = t.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : t.substr(a, b - a + 1);
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat means a symlink counts as existing even when what it points to is gone.
  return ::lstat(path.c_str(), &st) == 0;
}

// For example, userFile("ann", ".email") is ROOT/.users/ann.email.
std::string userFile(std::string_view name, std::string_view ext = "") {
  return usersDir() + "/" + std::string(name) + std::string(ext);
}

bool goodAddress(std::string_view email) {
  // These checks are all there is: 1 to 254 bytes with an '@', and no space, control byte, DEL,
  // slash, backslash or colon.
  if (email.empty() || email.size() > 254 || email.find('@') == std::string_view::npos) return false;
  for (unsigned char c : email)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// foldTaken tells whether an account, or an account folder, folds like name.
bool foldTaken(std::string_view name) {
  std::string want = foldName(name);
  std::error_code ec;
  for (auto& e : fs::directory_iterator(usersDir(), ec)) {
    std::string n = e.path().filename().string();
    // Each entry counts only up to its first dot, so "Ann.email" and "ann.admin" both fold like
    // the name "ann". An unreadable users folder is skipped.
    if (foldName(n.substr(0, n.find('.'))) == want) return true;
  }
  bool taken = false;
  // eachOwner cannot stop early, so taken stays true once any owner folds alike.
  eachOwner([&](const std::string& o) { taken = taken || foldName(o) == want; });
  return taken;
}

int64_t walkUsed(const std::string& dir) {
  int64_t used = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  while (!ec && it != end) {
    const auto& e = *it;
    std::error_code ec2;
    // is_directory follows symlinks, so the is_symlink test keeps links to folders from being
    // counted as folders. A ".git" folder is not descended into, so git data is not counted.
    if (e.is_directory(ec2) && !e.is_symlink(ec2)) {
      if (e.path().filename() == ".git") it.disable_recursion_pending();
    } else if (e.is_regular_file(ec2) && !e.is_symlink(ec2)) {
      auto size = e.file_size(ec2);
      if (!ec2) used += int64_t(size);
    }
    it.increment(ec);
    if (ec) {  // an unreadable folder: count what can be read and go on
      ec.clear();
      // pop leaves the folder that failed and goes on with its parent's next entry. If pop fails
      // too, the walk stops and returns the sum so far.
      it.pop(ec);
      if (ec) break;
    }
  }
  return used;
}

}  // namespace

accountHooks& accountHook() {
  static auto* h = new accountHooks;
  return *h;
}

std::string lowerEmail(std::string_view email) {
  size_t a = email.find_first_not_of(" \t\r\n"), b = email.find_last_not_of(" \t\r\n");
  std::string out = a == std::string_view::npos ? "" : std::string(email.substr(a, b - a + 1));
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

result<> createAccount(std::string_view name, std::string_view email) {
  if (!validAccountName(name)) return fail("invalid name");
  std::string address = lowerEmail(email);
  // An empty address is allowed and makes an account with no .email file.
  if (!address.empty() && !goodAddress(address)) return fail("bad address");
  {
    std::lock_guard g(accountsMu);
    // The checks and the writes below all happen under accountsMu. Two concurrent calls for the
    // same name or address therefore cannot both pass.
    if (exists(userFile(name)) || foldTaken(name)) return fail("name taken");
    if (!address.empty() && !userByEmail(address).empty()) return fail("address taken");
    if (!address.empty())
      if (auto done = writeAtomic(userFile(name, ".email"), address + "\n", 0644); !done) return done;
    std::error_code ec;
    fs::create_directories(ownerDir(name), ec);
    if (auto done = writeAtomic(userFile(name), "", 0644); !done) {
      ::unlink(userFile(name, ".email").c_str());
      return done;
    }
    // The index learns the address only once both files exist.
    if (!address.empty()) {
      std::lock_guard e(emailsMu);
      emails()[address] = std::string(name);
    }
  }
  // Invitations are turned into memberships and places refreshed after accountsMu is released.
  if (!address.empty()) takeInvites(address, name);
  placesChanged();
  return {};
}

bool userExists(std::string_view name) { return validAccountName(name) && exists(userFile(name)); }

std::string emailOf(std::string_view name) {
  return validAccountName(name) ? fileText(userFile(name, ".email")) : "";
}

std::string fullNameOf(std::string_view name) {
  return validAccountName(name) ? fileText(ownerDir(name) + "/.name") : "";
}

bool isAdmin(std::string_view name) { return validAccountName(name) && exists(userFile(name, ".admin")); }

result<> setFullName(std::string_view name, std::string_view full) {
  if (!userExists(name)) return fail("no such name");
  std::string path = ownerDir(name) + "/.name";
  // An empty name removes the file; the unlink result is ignored, so a missing file is fine too.
  if (full.empty()) {
    ::unlink(path.c_str());
    return {};
  }
  return writeAtomic(path, std::string(full) + "\n", 0644);
}

std::string userByEmail(std::string_view email) {
  // Looks up the same trimmed, lower-cased form that the index stores, so the case and spaces of
  // the given address do not matter.
  std::string key = lowerEmail(email);
  std::lock_guard g(emailsMu);
  auto it = emails().find(key);
  return it == emails().end() ? "" : it->second;
}

size_t indexEmails() {
  std::unordered_map<std::string, std::string> found;
  std::error_code ec;
  // Builds a fresh map without the lock and swaps it in whole, so a concurrent lookup sees either
  // the old index or the new one. If two accounts hold the same address, the one iterated last
  // wins.
  for (auto& e : fs::directory_iterator(usersDir(), ec)) {
    std::string n = e.path().filename().string();
    if (!n.ends_with(".email")) continue;
    // Strips the six bytes of ".email": "ann.email" gives "ann". Files whose account file is
    // missing are skipped.
    std::string name = n.substr(0, n.size() - 6);
    if (!userExists(name)) continue;
    if (auto address = lowerEmail(fileText(e.path().string())); !address.empty()) found[address] = name;
  }
  std::lock_guard g(emailsMu);
  emails() = std::move(found);
  return emails().size();
}

void personal::writeJSON(jsonWriter& w) const {
  w.object();
  if (!name.empty()) w.key("name").value(name);
  if (admin) w.key("admin").value(true);
  if (!email.empty()) w.key("email").value(email);
  // The storage object is always written; name, admin and email only when set.
  w.key("storage").object().key("used").value(used).key("limit").value(limit).end();
  w.end();
}

personal personalOf(std::string_view name) {
  personal p;
  p.name = fullNameOf(name);
  p.admin = isAdmin(name);
  p.email = emailOf(name);
  p.used = storageUsed(name);
  p.limit = storageLimit(name);
  return p;
}

// 1 << 40 is 1 TiB; 5 << 30 is 5 GiB.
int64_t storageLimit(std::string_view owner) { return isAdmin(owner) ? int64_t(1) << 40 : int64_t(5) << 30; }

int64_t storageUsed(std::string_view owner) {
  if (!validAccountName(owner)) return 0;
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard g(storageMu);
    auto it = storage().find(owner);
    // A measure younger than 300 seconds is returned as is.
    if (it != storage().end() && now - it->second.at < storageFresh) return it->second.used;
  }
  // The walk runs without storageMu held, so a slow walk blocks no other owner. Two calls at once
  // may both walk; the later store wins.
  int64_t used = walkUsed(ownerDir(owner));
  std::lock_guard g(storageMu);
  storage()[std::string(owner)] = {now, used};
  return used;
}

// This can be negative once use passes the limit.
int64_t storageRoom(std::string_view owner) { return storageLimit(owner) - storageUsed(owner); }

void forgetStorage(std::string_view owner) {
  std::lock_guard g(storageMu);
  if (owner.empty()) storage().clear();
  else if (auto it = storage().find(owner); it != storage().end()) storage().erase(it);
}

void serveAvatar(response& w, request& r, std::string_view owner) {
  std::string path = userFile(owner, ".avatar");
  if (!validAccountName(owner)) return fault(w, "404 page not found", 404);
  if (r.method == "GET" || r.method == "HEAD") {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fault(w, "404 page not found", 404);
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    w.head().set("Content-Type", std::string(sniff(bytes)));
    w.write(bytes);
    return;
  }
  if (r.method == "PUT") {
    // The body is read with a 2 << 20 (2 MiB) limit. A missing body, or one whose sniffed type
    // does not start with "image/", is answered 400.
    auto body = r.body(2 << 20);
    if (!body || !sniff(*body).starts_with("image/")) return fault(w, "bad image", 400);
    if (!writeAtomic(path, *body, 0644)) return fault(w, "could not keep", 500);
    w.status(204);
    return;
  }
  if (r.method == "DELETE") {
    ::unlink(path.c_str());
    w.status(204);
    return;
  }
  fault(w, "method not allowed", 405);
}

result<> deleteAccount(std::string_view owner) {
  if (!userExists(owner)) return fail("no such name");
  std::string name(owner);
  // Memberships the account holds in other owners' repositories are removed first. Then its
  // memberships on other whole accounts, the location with an empty name, are removed too. All
  // unshare results are ignored.
  for (auto& loc : memberRepos(name))
    if (loc.owner != name) (void)unshare(loc, loc.owner, name);
  eachOwner([&](const std::string& other) {
    if (other != name && !levelOf({other, ""}, name).empty()) (void)unshare({other, ""}, other, name);
  });
  eachRepo(name, [&](const std::string& repo) {
    // Names holding '@' are skipped; only base repositories are passed to deleteRepo.
    if (repo.find('@') == std::string::npos) (void)deleteRepo({name, repo});
  });
  std::error_code ec;
  fs::remove_all(ownerDir(name), ec);
  // The address is read after the account folder is gone. That still works because the .email file
  // lies in ROOT/.users, not ROOT/OWNER.
  std::string address = emailOf(name);
  if (!address.empty()) {
    ::unlink((invitesDir() + "/" + inviteKey(address)).c_str());
    std::lock_guard g(emailsMu);
    // The index entry is dropped only while it still maps the address to this account.
    if (auto it = emails().find(address); it != emails().end() && it->second == name) emails().erase(it);
  }
  if (auto& forget = accountHook().forgetTokens) forget(name);
  for (auto& e : fs::directory_iterator(usersDir(), ec)) {
    std::string n = e.path().filename().string();
    // Removes the account file "ann" and files like "ann.email" or "ann.avatar". It keeps
    // "ann.x.y" and other accounts such as "anna".
    if (n == name || (n.starts_with(name + ".") && n.find('.', name.size() + 1) == std::string::npos))
      fs::remove(e.path(), ec);
  }
  forgetStorage(name);
  placesChanged();
  event(name, "account.delete");
  boost::json::array paths;
  paths.emplace_back(name);
  // Announces a tree change for the deleted name on the account's own "@name" channel.
  emit("@" + name, "tree", {{"paths", std::move(paths)}});
  return {};
}

}  // namespace vasp
