// Repositories on disk: creation, branch folders, the head, renames and deletes, and listings.
#include "cloud/repos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <boost/json/array.hpp>

#include "base/git.h"
#include "base/ids.h"
#include "cloud/gate.h"
#include "cloud/hooks.h"
#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/names.h"
#include "cloud/places_changed.h"
#include "cloud/rename_journal.h"
#include "live/events.h"
#include "store/place.h"
#include "store/store.h"
#include "store/tree_edit.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

// The changed names go out as one "tree" event on the owner's account stream.
void announce(std::string_view owner, std::vector<std::string> paths) {
  boost::json::array list;
  for (auto& p : paths) list.emplace_back(p);
  emit("@" + std::string(owner), "tree", {{"paths", std::move(list)}});
}

// foldTaken tells whether owner has a head folder other than except whose name folds like name.
bool foldTaken(std::string_view owner, std::string_view name, std::string_view except = "") {
  // Only head folders are compared, so "Site" is taken when "site" exists; except lets a rename
  // change only the case of its own name.
  std::string want = foldName(name);
  bool taken = false;
  eachRepo(owner, [&](const std::string& n) {
    if (n.find('@') == std::string::npos && n != except && foldName(n) == want) taken = true;
  });
  return taken;
}

std::vector<std::string> branchFolders(const repoLoc& base) {
  std::vector<std::string> out;
  eachRepo(base.owner, [&](const std::string& n) {
    // The character after the base must be "@", so "site2" is never taken for a branch of "site";
    // "site@dev" yields "dev".
    if (n.size() > base.name.size() && n.starts_with(base.name) && n[base.name.size()] == '@')
      out.push_back(n.substr(base.name.size() + 1));
  });
  return out;
}

// dropBranch removes the branch folder of base for branch b and the branch itself; the caller holds the gate.
void dropBranch(const repoLoc& base, const std::string& b) {
  repoLoc folder{base.owner, base.name + "@" + b};
  std::string dir = repoDir(folder);
  (void)gitAt(repoDir(base), {"worktree", "remove", "--force", dir});
  (void)gitRepo(base, {"branch", "-D", "--", b});
  // Domains that pointed at the folder are pointed at the owner's account instead.
  if (auto& retarget = cloudHook().retargetDomains) retarget(folder, {base.owner, ""});
  std::error_code ec;
  fs::remove_all(dir, ec);
  (void)gitAt(repoDir(base), {"worktree", "prune"});
}

bool isDir(const std::string& path) {
  struct stat st;
  // stat follows symlinks, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const error& invalidName() {
  static const error e("invalid name");
  return e;
}

const error& repoExistsErr() {
  static const error e("repo already exists");
  return e;
}

result<std::string> gitRepo(const repoLoc& loc, const std::vector<std::string>& args) {
  std::vector<std::string> all{"--git-dir=" + repoPath(loc)};
  all.insert(all.end(), args.begin(), args.end());
  // The git dir is given explicitly, so the command runs against the repository's git folder
  // whatever the working folder.
  return gitEnv({}, all);
}

bool repoExists(const repoLoc& loc) {
  if (loc.owner.empty() || loc.name.empty()) return false;
  struct stat st;
  // lstat on ".git" accepts either a head folder, where .git is a folder, or a branch worktree,
  // where it is a file.
  return ::lstat((repoDir(loc) + "/.git").c_str(), &st) == 0;
}

namespace {

// headIn reads the branch a HEAD file names, "main" when it names none; at is the folder holding it.
std::string headIn(int at, const std::string& head) {
  // A missing or unreadable HEAD counts as main.
  int fd = ::openat(at, head.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "main";
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  std::string_view line(buf, n > 0 ? size_t(n) : 0);
  line = line.substr(0, line.find('\n'));
  // "ref: refs/heads/dev\n" gives "dev"; a HEAD holding a bare commit or anything else gives
  // "main".
  if (!line.starts_with("ref: refs/heads/")) return "main";
  line.remove_prefix(16);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
  return line.empty() ? "main" : std::string(line);
}

}  // namespace

std::string headBranch(const repoLoc& loc) {
  // A branch folder's head is the branch in its name, read without touching the disk.
  if (auto at = loc.name.find('@'); at != std::string::npos) return loc.name.substr(at + 1);
  return headIn(AT_FDCWD, repoPath(loc) + "/HEAD");
}

result<> configureRepo(const std::string& dir) {
  // Both HTTP services are on, and a push to the checked-out branch updates its working tree
  // instead of being refused.
  const std::pair<const char*, const char*> settings[] = {{"http.receivepack", "true"},
                                                          {"http.uploadpack", "true"},
                                                          {"receive.denyCurrentBranch", "updateInstead"},
                                                          {"receive.denyDeleteCurrent", "ignore"}};
  for (auto& [key, value] : settings)
    if (auto done = gitAt(dir, {"config", key, value}); !done) return fail(done.error());
  return {};
}

result<std::string> createBareRepo(const repoLoc& loc, std::string_view given) {
  // Only head names are created here; branch folders come from addBranch.
  if (!validAccountName(loc.owner) || loc.name.find('@') != std::string::npos || !validRepoName(loc.name))
    return fail(invalidName());
  // A given id must have the identity form and be unused.
  if (!given.empty() && (!isIdentity(given) || locByID(given))) return fail(invalidName());
  std::string dir = repoDir(loc);
  std::error_code ec;
  fs::create_directories(ownerDir(loc.owner), ec);
  // The case-folding check runs before mkdir so "Site" cannot be made beside "site".
  if (foldTaken(loc.owner, loc.name)) return fail(repoExistsErr());
  // mkdir, not create_directories, so two creations of one name race safely: the loser gets
  // EEXIST.
  if (::mkdir(dir.c_str(), 0755) != 0) {
    if (errno == EEXIST) return fail(repoExistsErr());
    return fail("could not make " + loc.key() + ": " + std::strerror(errno));
  }
  std::string id = given.empty() ? newRepoID() : std::string(given);
  // The id is lowercased before it is written or indexed.
  for (char& c : id) c = char(std::tolower((unsigned char)c));
  auto made = [&]() -> result<> {
    if (auto done = gitAt(dir, {"init", "-q", "-b", "main"}); !done) return fail(done.error());
    if (auto done = configureRepo(dir); !done) return done;
    return writeRepoID(dir, id);
  }();
  // A half-made folder is removed so the same name can be tried again.
  if (!made) {
    fs::remove_all(dir, ec);
    return fail(made.error());
  }
  idSet(id, loc);
  placesChanged();
  return id;
}

result<> addBranch(const repoLoc& loc) {
  repoLoc base = loc.base();
  std::string branch = headBranch(loc);
  if (loc.name.find('@') == std::string::npos || !validRepoName(loc.name) || !repoExists(base))
    return fail(noSuchPath());
  std::string dir = repoDir(loc);
  result<std::string> done;
  // An existing branch is checked out into the new folder; otherwise the branch is created from
  // the current head.
  if (gitRepo(base, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}))
    done = gitAt(repoDir(base), {"worktree", "add", "-q", dir, branch});
  else
    done = gitAt(repoDir(base), {"worktree", "add", "-q", "-b", branch, dir, headBranch(base)});
  if (!done) return fail(done.error());
  placesChanged();
  return {};
}

result<> checkoutHead(const repoLoc& loc) {
  repoLoc base = loc.base();
  auto done = gitAt(repoDir(base), {"checkout", "-q", "-f", headBranch(base), "--"});
  if (!done) return fail(done.error());
  return {};
}

void syncBranches(const repoLoc& loc) {
  repoLoc base = loc.base();
  // Branch names are listed one per line and read word by word.
  std::string listed = gitRepo(base, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}).value_or("");
  std::string head = headBranch(base);
  bool headThere = gitRepo(base, {"rev-parse", "--verify", "--quiet", "refs/heads/" + head}).has_value();
  std::vector<std::string> present;
  std::istringstream words(listed);
  for (std::string b; words >> b;) {
    present.push_back(b);
    // The head branch and names no cloud part allows never get a folder.
    if (b == head || !validCloudPart(b)) continue;
    repoLoc folder{base.owner, base.name + "@" + b};
    // When the head's branch is gone, the first valid listed branch becomes the head: its folder
    // goes, HEAD points at it, and the tree is reset to it.
    if (!headThere) {
      if (isDir(repoDir(folder))) {
        (void)gitAt(repoDir(base), {"worktree", "remove", "--force", repoDir(folder)});
        announce(base.owner, {folder.name});
      }
      (void)gitRepo(base, {"symbolic-ref", "HEAD", "refs/heads/" + b});
      (void)gitAt(repoDir(base), {"reset", "-q", "--hard"});
      announce(base.owner, {base.name});
      head = b;
      headThere = true;
      continue;
    }
    // A missing folder for a live branch is made and announced.
    if (!isDir(repoDir(folder)) && addBranch(folder)) announce(base.owner, {folder.name});
  }
  for (auto& b : branchFolders(base)) {
    repoLoc folder{base.owner, base.name + "@" + b};
    // A folder for the head branch itself is removed, since the head folder already shows that
    // branch.
    if (b == head) {
      std::error_code ec;
      fs::remove_all(repoDir(folder), ec);
      (void)gitAt(repoDir(base), {"worktree", "prune"});
      announce(base.owner, {folder.name});
    } else if (std::find(present.begin(), present.end(), b) == present.end()) {
      dropBranch(base, b);
      announce(base.owner, {folder.name});
      placesChanged();
    }
  }
}

result<> moveHead(const repoLoc& loc, std::string_view branch) {
  repoLoc base = loc.base();
  // The branch is checked against the cloud part rules before git sees it.
  if (!validCloudPart(branch) || !repoExists(base)) return fail(noSuchPath());
  // The forced checkout replaces the working tree: what writers left there is committed first.
  if (auto& settle = cloudHook().settle)
    if (auto id = idByLoc(base.owner, base.name)) settle(*id);
  auto held = lockRepo(base);
  std::string b(branch);
  (void)gitAt(repoDir(base), {"worktree", "remove", "--force", repoDir({base.owner, base.name + "@" + b})});
  if (!gitAt(repoDir(base), {"checkout", "-q", "-f", b, "--"})) return fail(noSuchPath());
  // Folders are then brought in line, which drops the folder of the new head and makes one for the
  // old head.
  syncBranches(base);
  announce(base.owner, {base.name});
  placesChanged();
  return {};
}

result<> renameRepo(std::string_view owner, std::string_view from, std::string_view to) {
  if (!validRepoName(to)) return fail(invalidName());
  // Only the base may change: "site@dev" to "web@dev" passes, "site@dev" to "web@main" or to "web"
  // is refused.
  if (branchOf(to) != branchOf(from) || (to.find('@') == std::string_view::npos) != (from.find('@') == std::string_view::npos))
    return fail(invalidName());
  repoLoc old{std::string(owner), std::string(baseOf(from))}, now{std::string(owner), std::string(baseOf(to))};
  if (!validAccountName(old.owner) || !validRepoName(old.name) || !repoExists(old)) return fail(noSuchPath());
  if (old.name == now.name) return {};
  // This is checked again under the lock.
  if (fs::exists(repoDir(now)) || foldTaken(owner, now.name, old.name)) return fail(repoExistsErr());
  auto held = lockRepo(old);
  if (!repoExists(old)) return fail(noSuchPath());  // deleted while we waited
  if (fs::exists(repoDir(now))) return fail(repoExistsErr());
  auto id = idByLoc(old.owner, old.name);
  // The note is written before any folder moves, so a crash from here on is finished by
  // finishRenames.
  if (auto noted = noteRename(owner, old.name, now.name); !noted) return noted;
  if (::rename(repoDir(old).c_str(), repoDir(now).c_str()) != 0) {
    int err = errno;
    // A failed move takes its note away, so start-up does not try it again.
    doneRename(owner, old.name);
    return fail("could not rename " + old.key() + ": " + std::strerror(err));
  }
  auto& retarget = cloudHook().retargetDomains;
  if (retarget) retarget(old, now);
  if (id) idSet(*id, now);
  if (id) emit(*id, "rename", {{"owner", now.owner}, {"name", now.name}});
  // Each moved branch folder gets its domains, its stream event and its tree announcement.
  for (auto& b : moveBranchFolders(owner, old.name, now.name)) {
    repoLoc was{now.owner, old.name + "@" + b}, is{now.owner, now.name + "@" + b};
    if (retarget) retarget(was, is);
    if (id) emit(*id + "@" + b, "rename", {{"owner", now.owner}, {"name", is.name}});
    announce(owner, {was.name, is.name});
  }
  doneRename(owner, old.name);
  // No checkout here: a rename leaves the files as they were, and forcing the head branch out would
  // throw away writes the keeper has not committed yet.
  announce(owner, {old.name, now.name});
  placesChanged();
  return {};
}

result<> deleteRepo(const repoLoc& loc) {
  if (!validAccountName(loc.owner) || !validRepoName(loc.name) || !repoExists(loc)) return fail(noSuchPath());
  repoLoc base = loc.base();
  auto id = idByLoc(base.owner, base.name);
  {
    auto held = lockRepo(base);
    if (!repoExists(loc)) return fail(noSuchPath());
    // Deleting a branch folder drops only that branch; deleting a head drops every branch folder
    // first, then the repository and its id.
    if (loc.name.find('@') != std::string::npos) {
      dropBranch(base, headBranch(loc));
    } else {
      for (auto& b : branchFolders(base)) dropBranch(base, b);
      if (auto& retarget = cloudHook().retargetDomains) retarget(base, {base.owner, ""});
      std::error_code ec;
      fs::remove_all(repoDir(base), ec);
      if (id) idDel(*id);
    }
    announce(loc.owner, {loc.name});
  }
  placesChanged();
  return {};
}

void eachOwner(const std::function<void(const std::string&)>& f) {
  DIR* d = ::opendir(dataRoot().c_str());
  if (!d) return;
  std::vector<std::string> names;
  // Dot names are skipped, so notes and other hidden files never show up as owners.
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && isDir(dataRoot() + "/" + e->d_name))) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // Names are collected and the folder closed before f runs, so f may change the folder.
  for (auto& n : names) f(n);
}

void eachRepo(std::string_view owner, const std::function<void(const std::string&)>& f) {
  std::string dir = ownerDir(owner);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  std::string git;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    // DT_UNKNOWN entries are kept and the .git check decides.
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    // Resolved from the open folder: one step instead of the whole path for every repository.
    git.assign(e->d_name).append("/.git");
    struct stat st;
    // The .git entry is looked up without following a symlink.
    if (::fstatat(::dirfd(d), git.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (auto& n : names) f(n);
}

std::vector<treeEntry> listReposIn(std::string_view owner, const std::function<bool(const repoLoc&)>& keep) {
  struct dated {
    treeEntry row;
    int64_t mtime;
  };
  std::vector<dated> rows;
  std::string dir = ownerDir(owner);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  // Every name is resolved from the open account folder: listing stays close to reading the folder.
  int at = ::dirfd(d);
  std::string git;
  while (auto* e = ::readdir(d)) {
    // Dot names and branch folders are left out, so only head repositories are listed.
    if (e->d_name[0] == '.' || std::strchr(e->d_name, '@')) continue;
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    git.assign(e->d_name).append("/.git");
    struct stat st;
    if (::fstatat(at, git.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    repoLoc loc{std::string(owner), e->d_name};
    // keep runs before the extra stat, so rejected repositories cost no further look-up.
    if (keep && !keep(loc)) continue;
    // This stat follows links and reads the folder's change time.
    if (::fstatat(at, e->d_name, &st, 0) != 0) continue;
    treeEntry row;
    row.name = loc.name;
    row.branch = headIn(at, git + "/HEAD");
    row.key = loc.key() + "@" + row.branch;
    row.owner = loc.owner;
    row.dir = true;
    row.id = idByLoc(loc.owner, loc.name).value_or("");
    if (auto& live = cloudHook().live) row.live = live(loc);
    // The time is kept in nanoseconds for ordering.
    rows.push_back({std::move(row), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  ::closedir(d);
  // Newest first; stable_sort keeps directory order between folders with equal times.
  std::stable_sort(rows.begin(), rows.end(), [](const dated& a, const dated& b) { return a.mtime > b.mtime; });
  std::vector<treeEntry> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.row));
  return out;
}

std::vector<treeEntry> listPublicRepos(std::string_view) {
  std::vector<treeEntry> all;
  eachOwner([&](const std::string& owner) {
    // A repository is public when an anonymous caller may see it; the argument is not used.
    auto rows = listReposIn(owner, [](const repoLoc& loc) { return mayAt(loc, "", seeLevel); });
    for (auto& r : rows) all.push_back(std::move(r));
  });
  return all;
}

}  // namespace vasp
