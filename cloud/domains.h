// Domains: the table of symbolic links that names the repository branch each domain serves as a
// site, checking names and where they point, and moving domains along with renames and deletions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cloud/data_root.h"
#include "cloud/hooks.h"

namespace vasp {

// validDomain: at most 253 characters, none of "/", "\", white space or other controls, holding a "."
// but not at either end and not "..", and neither the service's own domain nor "www." before it.
bool validDomain(std::string_view d);
// subdomainAllowed: a domain outside the service's own is allowed here; under it, the first label is
// the whole rest, not reserved (api, caddy, vendor, www, mail, explore), and names no account but owner.
bool subdomainAllowed(std::string_view d, std::string_view owner);
// wwwOf is "www." + d for an apex (exactly one ".") that does not start with "www.", else "".
std::string wwwOf(std::string_view d);
// domainPointsHere tells whether d resolves to the service's own address (false while that is unset),
// asking the configured resolver with a 2-second limit.
bool domainPointsHere(std::string_view d);

// pinOf is ROOT/OWNER/BASE@BRANCH: the branch loc names, or the head branch by name.
std::string pinOf(const repoLoc& loc);
// linkedPlace is the place a link target names: relative to ROOT, exactly OWNER and NAME@BRANCH.
std::optional<repoLoc> linkedPlace(std::string_view target);

// domainMap is the table, domain to link target, cached until domainsChanged. Unreadable links are
// skipped.
std::map<std::string, std::string> domainMap();
void domainsChanged();

struct repoDomain {
  std::string name, branch;
  bool resolves = false;
};
// repoDomainLinks is domain to branch for every link to a pin of loc's repository.
std::map<std::string, std::string> repoDomainLinks(const repoLoc& loc);
// repoDomainNames is their domains, sorted.
std::vector<std::string> repoDomainNames(const repoLoc& loc);
// listRepoDomains is each of them with whether it points here, looked up in parallel.
std::vector<repoDomain> listRepoDomains(const repoLoc& loc);
// repoSubdomains is the domains under the service's own domain that point at loc's pin.
std::vector<std::string> repoSubdomains(const repoLoc& loc);
// domainsText is one line per domain: "DOMAIN BRANCH", with " unresolved" when it does not point here.
std::string domainsText(const repoLoc& loc);

// addRepoDomain takes d for loc: "invalid domain", "domain not available", "point D at S first",
// "domain already in use", or the link's own failure. An apex takes its "www." name too, and a name
// under the service's own domain replaces loc's earlier one.
result<> addRepoDomain(const repoLoc& loc, std::string_view d);
// removeRepoDomain drops d (and its "www." name pointing at the same pin); "not yours" when d serves
// another repository.
result<> removeRepoDomain(const repoLoc& loc, std::string_view d);
// retargetDomains moves the links of from to to: from a repository (no branch) moves every pin of it
// keeping their branches, from a branch folder moves that pin. An empty to.name removes the links,
// so the domains stop serving and are free again.
void retargetDomains(const repoLoc& from, const repoLoc& to);
// siteOf is the domain whose link targets loc's pin, "" when none (the first in order).
std::string siteOf(const repoLoc& loc);

// takeDomain and dropDomain answer the sharing paths: 204, or 400 with the error's text.
shareAnswer takeDomain(const repoLoc& loc, std::string_view caller, std::string_view d);
shareAnswer dropDomain(const repoLoc& loc, std::string_view d);

// plugDomains sets the cloud's hooks for domains: live, retargetDomains, domainsText and domain.
void plugDomains();

}  // namespace vasp
