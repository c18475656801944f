// Answering a live domain with its branch's files through the store's site rules.
#include "cloud/sites.h"

#include "cloud/domains.h"
#include "cloud/identity.h"
#include "cloud/repos.h"
#include "cloud/visits.h"
#include "store/disk_store.h"
#include "store/tree_file.h"
#include "store/tree_path.h"

namespace vasp {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// hostName is a Host header or URL authority without its port or userinfo, lower case.
std::string hostName(std::string_view host) {
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.starts_with('[')) return lower(host.substr(0, host.find(']') + 1));
  return lower(host.substr(0, host.find(':')));
}

// refererHost is the host of a Referer URL, "" when it has none.
std::string refererHost(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  url = url.substr(scheme + 3);
  return hostName(url.substr(0, url.find_first_of("/?#")));
}

// visitor is what tells one person from another for the day's count: the client's address without
// its port, and its agent.
std::string visitor(const request& r) {
  std::string addr = r.remote;
  if (auto colon = addr.rfind(':'); colon != std::string::npos && (addr.find(':') == colon || addr.find(']') < colon))
    addr.resize(colon);
  return addr + " " + r.head.get("User-Agent");
}

// hidden tells whether a path reaches into git's folder or the place's metadata.
bool hidden(std::string_view path) {
  while (!path.empty()) {
    auto slash = path.find('/');
    auto step = path.substr(0, slash);
    if (step == ".git" || step == ".vasp") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace

std::optional<repoLoc> siteFor(std::string_view host) {
  std::string name = hostName(host);
  if (!validDomain(name)) return std::nullopt;
  auto table = domainMap();
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return linkedPlace(it->second);
}

bool serveSite(response& w, request& r) {
  auto pinned = siteFor(r.host.empty() ? r.head.get("Host") : r.host);
  if (!pinned) return false;
  if (r.method != "GET" && r.method != "HEAD") {
    fault(w, "method not allowed", 405);
    return true;
  }
  // The head branch lives in the repository's own folder, every other branch in NAME@BRANCH.
  repoLoc base = pinned->base();
  std::string branch = pinned->name.substr(pinned->name.find('@') + 1);
  repoLoc folder = branch == headBranch(base) ? base : *pinned;
  auto id = idByLoc(base.owner, base.name);
  bool root = r.path.find_first_not_of('/') == std::string::npos;
  auto path = root ? result<std::string>(std::string()) : cleanTreePath(r.path);
  if (!repoExists(folder) || !id || !path || hidden(*path)) {
    fault(w, "404 page not found", 404);
    return true;
  }
  diskStore files(repoDir(folder), folder.name == base.name ? *id : *id + "@" + branch);
  bool folderURL = r.path.ends_with('/');
  if (r.method == "GET") {
    std::string asked = folderURL || path->empty() ? (path->empty() ? "" : *path + "/") + "index.html" : *path;
    std::string page = sitePath(files, asked);
    if (page.ends_with(".html")) {
      std::string from = refererHost(r.head.get("Referer"));
      if (from == hostName(r.host.empty() ? r.head.get("Host") : r.host)) from.clear();
      recordVisit(base, visitor(r), "/" + *path, from);
    }
  }
  treeFile(w, r, files, *path, folderURL);
  return true;
}

}  // namespace vasp
