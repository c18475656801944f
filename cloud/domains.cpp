// The domain table in the folder of links, and the rules for taking and dropping domains.
#include "cloud/domains.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>

#include "cloud/accounts.h"
#include "cloud/activity.h"
#include "cloud/dns_check.h"
#include "cloud/repos.h"
#include "cloud/service.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

// tableMu guards cached, the domain table as last read from the links folder; an empty optional
// means the next domainMap reads the folder again, which domainsChanged forces after each change.
std::mutex tableMu;
std::optional<std::map<std::string, std::string>> cached;

// Trims spaces, tabs, CR and LF from both ends and lowers ASCII letters only, so "
// Blog.Example.COM\n" becomes "blog.example.com"; all white space gives "", which validDomain
// refuses.
std::string clean(std::string_view d) {
  size_t a = d.find_first_not_of(" \t\r\n"), b = d.find_last_not_of(" \t\r\n");
  std::string out = a == std::string_view::npos ? "" : std::string(d.substr(a, b - a + 1));
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string linkPath(const std::string& d) { return service().domains + "/" + d; }

// underOwn is the first label when d lies under the service's own domain, nullopt otherwise.
std::optional<std::string> underOwn(std::string_view d) {
  const std::string& own = service().domain;
  // With own "example.org", "blog.example.org" has "." at index 16 - 11 - 1 = 4 and gives "blog";
  // "example.org" is too short and "myexample.org" lacks the ".", so both give nullopt;
  // "a.b.example.org" gives "a.b".
  if (own.empty() || d.size() <= own.size() + 1 || !d.ends_with(own) || d[d.size() - own.size() - 1] != '.')
    return std::nullopt;
  return std::string(d.substr(0, d.size() - own.size() - 1));
}

// ofRepo tells whether target is a pin of loc's repository (same owner, same base name).
bool ofRepo(const std::string& target, const repoLoc& loc) {
  auto p = linkedPlace(target);
  // A target outside the data root gives false; any branch of the repository matches, since only
  // base names are compared.
  return p && p->owner == loc.owner && p->base().name == loc.base().name;
}

std::string branchOf(const repoLoc& pinned) {
  auto at = pinned.name.find('@');
  return at == std::string::npos ? "" : pinned.name.substr(at + 1);
}

// relink points the link d at target, replacing it in one step.
void relink(const std::string& d, const std::string& target) {
  // The temporary sits beside the real link so rename replaces it in one step, and readers see the
  // old or the new target, never none. domainMap skips dot names, so a leftover never shows as a
  // domain. The first unlink clears such a leftover, because symlink fails on an existing path. If
  // rename fails, the temporary goes and the old link stays.
  std::string tmp = linkPath("." + d);  // no domain starts with "."
  ::unlink(tmp.c_str());
  if (::symlink(target.c_str(), tmp.c_str()) == 0 && ::rename(tmp.c_str(), linkPath(d).c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace

bool validDomain(std::string_view d) {
  // Requiring a "." refuses single labels. In the byte loop below, bytes of 0x80 and above pass.
  if (d.empty() || d.size() > 253 || d.find('.') == std::string_view::npos) return false;
  if (d.front() == '.' || d.back() == '.' || d.find("..") != std::string_view::npos) return false;
  for (unsigned char c : d)
    if (c == '/' || c == '\\' || c == ' ' || c < 0x20 || c == 0x7f) return false;
  const std::string& own = service().domain;
  return own.empty() || (d != own && d != "www." + own);
}

bool subdomainAllowed(std::string_view d, std::string_view owner) {
  auto label = underOwn(d);
  if (!label) return true;
  static const char* reserved[] = {"api", "caddy", "vendor", "www", "mail", "explore"};
  // Only one label may sit under the own domain, so "a.b.example.org" is refused.
  if (label->find('.') != std::string::npos) return false;
  for (auto* r : reserved)
    if (*label == r) return false;
  // A label that names an account is kept for it: "ann.example.org" is allowed only to owner
  // "ann", or when no account "ann" exists.
  return !userExists(*label) || *label == owner;
}

std::string wwwOf(std::string_view d) {
  if (std::count(d.begin(), d.end(), '.') != 1 || d.starts_with("www.")) return "";
  return "www." + std::string(d);
}

bool domainPointsHere(std::string_view d) {
  const std::string& here = service().address;
  if (here.empty()) return false;
  auto found = addressesOf(d, service().resolver, std::chrono::seconds(2));
  if (!found) return false;
  // sameAddress compares parsed addresses, so IPv6 forms written differently still match; a failed
  // lookup counts as not here. Each call can block up to the 2-second limit.
  return std::any_of(found->begin(), found->end(), [&](const std::string& a) { return sameAddress(a, here); });
}

std::string pinOf(const repoLoc& loc) {
  // With root "/data", owner "ann", base "site" and head "main" this is "/data/ann/site@main".
  return dataRoot() + "/" + loc.owner + "/" + loc.base().name + "@" + headBranch(loc);
}

std::optional<repoLoc> linkedPlace(std::string_view target) {
  std::string t(target);
  std::replace(t.begin(), t.end(), '\\', '/');
  std::string root = dataRoot() + "/";
  if (!t.starts_with(root)) return std::nullopt;
  std::string rest = t.substr(root.size());
  auto slash = rest.find('/');
  // What follows the root must be exactly OWNER/NAME. "ann/site@main" passes. An empty owner, a
  // further slash, or a name such as "site", "@main" or "site@" is refused.
  if (slash == std::string::npos || slash == 0 || rest.find('/', slash + 1) != std::string::npos) return std::nullopt;
  repoLoc loc{rest.substr(0, slash), rest.substr(slash + 1)};
  auto at = loc.name.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == loc.name.size()) return std::nullopt;
  return loc;
}

std::map<std::string, std::string> domainMap() {
  // The lock is held through the scan, so two callers never both read the folder; a copy is
  // returned so callers iterate without the lock.
  std::lock_guard g(tableMu);
  if (cached) return *cached;
  std::map<std::string, std::string> m;
  std::error_code ec;
  // When the folder cannot be opened, ec ends the loop at once and an empty table is cached until
  // domainsChanged. Dot names are relink's temporaries, and entries that are not links fail
  // read_symlink and are left out.
  for (auto& e : fs::directory_iterator(service().domains, ec)) {
    if (e.path().filename().string().starts_with('.')) continue;
    std::error_code lec;
    auto target = fs::read_symlink(e.path(), lec);
    if (!lec) m[e.path().filename().string()] = target.string();
  }
  cached = m;
  return m;
}

void domainsChanged() {
  std::lock_guard g(tableMu);
  cached.reset();
}

std::map<std::string, std::string> repoDomainLinks(const repoLoc& loc) {
  std::map<std::string, std::string> out;
  for (auto& [d, target] : domainMap())
    if (ofRepo(target, loc)) out[d] = branchOf(*linkedPlace(target));
  return out;
}

std::vector<std::string> repoDomainNames(const repoLoc& loc) {
  std::vector<std::string> out;
  for (auto& [d, b] : repoDomainLinks(loc)) out.push_back(d);
  return out;
}

std::vector<repoDomain> listRepoDomains(const repoLoc& loc) {
  std::vector<std::pair<repoDomain, std::future<bool>>> looks;
  for (auto& [d, b] : repoDomainLinks(loc))
    looks.emplace_back(repoDomain{d, b, false}, std::async(std::launch::async, [d] { return domainPointsHere(d); }));
  std::vector<repoDomain> out;
  for (auto& [rd, found] : looks) {
    rd.resolves = found.get();
    out.push_back(rd);
  }
  return out;
}

std::vector<std::string> repoSubdomains(const repoLoc& loc) {
  std::string pin = pinOf(loc);
  std::vector<std::string> out;
  for (auto& [d, target] : domainMap())
    if (target == pin && underOwn(d)) out.push_back(d);
  return out;
}

std::string domainsText(const repoLoc& loc) {
  std::string out;
  for (auto& d : listRepoDomains(loc)) out += d.name + " " + d.branch + (d.resolves ? "\n" : " unresolved\n");
  return out;
}

result<> addRepoDomain(const repoLoc& loc, std::string_view name) {
  std::string d = clean(name);
  if (!validDomain(d)) return fail("invalid domain");
  if (!subdomainAllowed(d, loc.owner)) return fail("domain not available");
  bool mine = underOwn(d).has_value();
  // Names under the own domain skip the DNS check; others must already resolve here before they
  // are linked.
  if (!mine && !domainPointsHere(d))
    return fail("point " + d + " at " + (service().domain.empty() ? service().address : service().domain) + " first");
  std::string pin = pinOf(loc);
  std::error_code ec;
  fs::create_directories(service().domains, ec);
  // Creating the link is the claim itself: symlink fails with EEXIST when the name is held, so
  // nothing can take it between a check and the link. An error from create_directories surfaces
  // here as the link's failure.
  if (::symlink(pin.c_str(), linkPath(d).c_str()) != 0) {
    int err = errno;
    domainsChanged();
    if (err == EEXIST) return fail("domain already in use");
    return fail("could not link " + d + ": " + std::strerror(err));
  }
  if (auto www = wwwOf(d); !www.empty()) (void)::symlink(pin.c_str(), linkPath(www).c_str());
  domainsChanged();
  // The cache was dropped just above, so repoSubdomains sees the new link. Every other own-domain
  // name of this pin is then dropped, leaving one, and failures there are ignored.
  if (mine)
    for (auto& other : repoSubdomains(loc))
      if (other != d) (void)removeRepoDomain(loc, other);
  domainsChanged();
  return {};
}

result<> removeRepoDomain(const repoLoc& loc, std::string_view name) {
  std::string d = clean(name);
  if (!validDomain(d)) return fail("invalid domain");
  std::error_code ec;
  auto target = fs::read_symlink(linkPath(d), ec);
  if (ec) return fail("no such domain");
  if (!ofRepo(target.string(), loc)) return fail("not yours");
  if (::unlink(linkPath(d).c_str()) != 0) return fail("could not drop " + d + ": " + std::strerror(errno));
  if (auto www = wwwOf(d); !www.empty()) {
    auto other = fs::read_symlink(linkPath(www), ec);
    if (!ec && other == target) ::unlink(linkPath(www).c_str());
  }
  domainsChanged();
  return {};
}

void retargetDomains(const repoLoc& from, const repoLoc& to) {
  bool branch = from.name.find('@') != std::string::npos;
  // A branch folder moves only links to its own pin; a whole repository moves links to any of its
  // branches.
  std::string pin = branch ? pinOf(from) : "";
  for (auto& [d, target] : domainMap()) {
    auto p = linkedPlace(target);
    if (!p || p->owner != from.owner) continue;
    if (branch ? target != pin : p->base().name != from.name) continue;
    // The loop walks a copy of the table, so changing links does not disturb it. From ann/site to
    // bob/blog, "/data/ann/site@dev" becomes "/data/bob/blog@dev", keeping the link's branch.
    if (to.name.empty()) ::unlink(linkPath(d).c_str());
    else relink(d, dataRoot() + "/" + to.owner + "/" + to.base().name + "@" + branchOf(*p));
  }
  domainsChanged();
}

std::string siteOf(const repoLoc& loc) {
  std::string pin = pinOf(loc);
  for (auto& [d, target] : domainMap())
    if (target == pin) return d;
  return "";
}

shareAnswer takeDomain(const repoLoc& loc, std::string_view caller, std::string_view d) {
  // The event is logged only on success, with the cleaned name; success keeps the default 204.
  if (auto took = addRepoDomain(loc, d); !took) return {400, took.error().text()};
  event(caller, "repo.domain", {{"place", loc.key()}, {"domain", clean(d)}});
  return {};
}

shareAnswer dropDomain(const repoLoc& loc, std::string_view d) {
  if (auto dropped = removeRepoDomain(loc, d); !dropped) return {400, dropped.error().text()};
  return {};
}

void plugDomains() {
  auto& h = cloudHook();
  h.live = [](const repoLoc& loc) { return siteOf(loc); };
  h.retargetDomains = [](const repoLoc& from, const repoLoc& to) { retargetDomains(from, to); };
  h.domainsText = [](const repoLoc& loc) { return domainsText(loc); };
  h.domain = [](const repoLoc& loc, std::string_view caller, std::string_view d, bool take) {
    return take ? takeDomain(loc, caller, d) : dropDomain(loc, d);
  };
}

}  // namespace vasp
