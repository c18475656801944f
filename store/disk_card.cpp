// Folder cards from git. Every value comes from a short git command; a failed one leaves its field empty.
#include "store/disk_card.h"

#include <limits.h>
#include <stdlib.h>

#include <set>

#include "base/git.h"
#include "store/git_home.h"
#include "store/hooks.h"
#include "store/store.h"
#include "store/valid_name.h"

namespace vasp {

namespace {

// Strips trailing slashes and keeps the last element: "a/b/" gives "b".
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

placeAddress addressAt(const std::string& root) {
  // A remote written with its credentials still names the same place on the cloud.
  std::string url = inRepo(root) ? withoutUser(gitSay(root, {"remote", "get-url", "quorbel"})) : "";
  if (url.ends_with(".git")) url.resize(url.size() - 4);
  // cloudBase and houseOwner are optional hooks; an unset one counts as "".
  std::string base = hooks().cloudBase ? hooks().cloudBase() : "";
  while (base.ends_with('/')) base.pop_back();
  // Only a URL on our cloud names an account; any other server's path is not an owner and a name.
  if (!base.empty() && url.starts_with(base + "/")) {
    std::string rest = url.substr(base.size() + 1);
    size_t slash = rest.find('/');
    // Both owner and name must be non-empty, so "o/" or "/n" fall through to the house owner and
    // base name; a deeper "o/n/x" gives the name "n/x".
    if (slash != std::string::npos && slash > 0 && slash + 1 < rest.size())
      return {rest.substr(0, slash), rest.substr(slash + 1)};
  }
  std::string owner = hooks().houseOwner ? hooks().houseOwner(root) : "";
  return {owner, baseName(root)};
}

std::string roleOnDisk(const std::string& root) {
  // A house hook that answers nothing also leaves the folder as "own".
  if (hooks().houseRole)
    if (auto role = hooks().houseRole(root)) return *role;
  return "own";
}

std::string keyOf(std::string_view owner, std::string_view name, std::string_view branch) {
  std::string key;
  if (!owner.empty()) key.append(owner).append("/");
  key.append(name);
  // keyOf("o", "n", "b") gives "o/n@b"; keyOf("", "n", "") gives "n".
  if (!branch.empty()) key.append("@").append(branch);
  return key;
}

std::vector<treeEntry> localBranches(const std::string& root, const std::string& owner, const std::string& name) {
  auto refs = gitAt(root, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes/quorbel"});
  if (!refs) return {};
  static constexpr std::string_view heads = "refs/heads/", remote = "refs/remotes/quorbel/";
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen, onRemote;
  // Walks the command's output one line at a time; a final newline ends the loop without an empty
  // ref.
  size_t at = 0;
  while (at < refs->size()) {
    size_t nl = refs->find('\n', at);
    if (nl == std::string::npos) nl = refs->size();
    std::string_view ref(refs->data() + at, nl - at);
    at = nl + 1;
    std::string_view branch;
    if (ref.starts_with(heads)) branch = ref.substr(heads.size());
    else if (ref.starts_with(remote)) branch = ref.substr(remote.size()), onRemote.emplace(branch);
    else continue;
    if (branch == "HEAD" || !validNamePart(branch)) continue;
    // A branch both local and on the remote gets one row, placed where it was first met.
    if (seen.emplace(branch).second) names.emplace_back(branch);
  }
  std::vector<treeEntry> rows;
  rows.reserve(names.size());
  for (auto& b : names) {
    treeEntry row;
    row.name = b;
    row.branch = b;
    row.key = keyOf(owner, name, b);
    row.local = !onRemote.contains(b);
    rows.push_back(std::move(row));
  }
  return rows;
}

result<> checkout(const std::string& root, std::string_view branch) {
  // A leading "-" would be read by git as an option, not a branch.
  if (branch.empty() || branch.starts_with('-')) return fail(noSuchPath());
  char real[PATH_MAX];
  if (!::realpath(root.c_str(), real)) return fail(noSuchPath());
  std::string b(branch);
  bool local = gitAt(real, {"rev-parse", "--verify", "--quiet", "refs/heads/" + b}).has_value();
  // An existing local head is checked out as it is; otherwise a new branch tracking the remote one
  // is made, which fails when the remote has none. The "--" keeps git from reading b as a path.
  auto done = local ? gitAt(real, {"checkout", b, "--"}) : gitAt(real, {"checkout", "-b", b, "--track", "quorbel/" + b});
  if (!done) return fail(noSuchPath());
  return {};
}

std::string upstreamURL(const std::string& root) {
  std::string up = gitSay(root, {"rev-parse", "--abbrev-ref", "@{u}"});
  // The abbreviated upstream is "REMOTE/BRANCH", so the remote is the text before the first slash.
  std::string remote = up.empty() ? "origin" : up.substr(0, up.find('/'));
  return withoutUser(gitSay(root, {"config", "--get", "remote." + remote + ".url"}));
}

std::string withoutUser(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t host = scheme + 3;
  size_t end = url.find_first_of("/?#", host);
  if (end == std::string_view::npos) end = url.size();
  // A password may hold an "@" written as it is; the host begins after the last one.
  size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < host) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(at + 1));
}

}  // namespace vasp
