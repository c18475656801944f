// The identity index and the quorbel.id each repository keeps in its git configuration.
#include "cloud/identity.h"

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <shared_mutex>
#include <sstream>

#include "base/git.h"
#include "base/ids.h"
#include "cloud/names.h"
#include "cloud/rename_journal.h"
#include "cloud/repos.h"
#include "store/place.h"

namespace vasp {

namespace {

// The two maps are kept as inverses, each id naming one location and each location one id; mu
// guards both, and std::less<> lets ids be searched with a string_view.
struct index {
  std::shared_mutex mu;
  std::map<std::string, repoLoc, std::less<>> ids;
  std::map<repoLoc, std::string> locs;
};

// Created on first use and never destroyed, so it stays usable until the process ends.
index& idx() {
  static auto* i = new index;
  return *i;
}

// Newlines need no stripping here: getline has already removed them.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

result<> writeRepoID(const std::string& dir, std::string_view id) {
  auto done = gitEnv({}, {"--git-dir=" + dir + "/.git", "config", "quorbel.id", std::string(id)});
  if (!done) return fail(done.error());
  return {};
}

std::string readRepoID(const std::string& dir) {
  std::ifstream in(dir + "/.git/config");
  if (!in) return "";
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = trimmed(line);
    if (t.starts_with('[')) {
      // Only a header that folds to exactly "[quorbel]" turns matching on; every other header
      // turns it off.
      inSection = foldName(t) == "[quorbel]";
      continue;
    }
    if (!inSection) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    // The first id key in the section wins, with its value trimmed; lines without "=" are skipped.
    if (foldName(trimmed(std::string_view(t).substr(0, eq))) == "id") return trimmed(std::string_view(t).substr(eq + 1));
  }
  return "";
}

void idSet(std::string_view id, const repoLoc& loc) {
  if (id.empty()) return;
  auto& i = idx();
  std::unique_lock g(i.mu);
  // Both stale pairs go first: with A at X and B at Y, idSet(A, Y) drops X's entry and B's,
  // leaving only A and Y paired.
  if (auto it = i.ids.find(id); it != i.ids.end()) i.locs.erase(it->second);
  if (auto it = i.locs.find(loc); it != i.locs.end()) i.ids.erase(it->second);
  i.ids[std::string(id)] = loc;
  i.locs[loc] = std::string(id);
}

void idDel(std::string_view id) {
  auto& i = idx();
  std::unique_lock g(i.mu);
  auto it = i.ids.find(id);
  if (it == i.ids.end()) return;
  i.locs.erase(it->second);
  i.ids.erase(it);
}

std::optional<repoLoc> locByID(std::string_view id) {
  std::string_view base = baseOf(id), branch = branchOf(id);
  repoLoc loc;
  {
    auto& i = idx();
    std::shared_lock g(i.mu);
    auto it = i.ids.find(base);
    if (it == i.ids.end()) return std::nullopt;
    loc = it->second;
  }
  // The lock is already released, so repoExists' disk check holds up neither readers nor writers.
  if (id.find('@') != std::string_view::npos) {
    if (!validCloudPart(branch)) return std::nullopt;
    loc.name += "@" + std::string(branch);
    if (!repoExists(loc)) return std::nullopt;
  }
  return loc;
}

std::optional<std::string> idByLoc(std::string_view owner, std::string_view name) {
  repoLoc base{std::string(owner), std::string(baseOf(name))};
  std::string branch(branchOf(name));
  std::string id;
  {
    auto& i = idx();
    std::shared_lock g(i.mu);
    auto it = i.locs.find(base);
    if (it == i.locs.end()) return std::nullopt;
    id = it->second;
  }
  // With head "main", "site" and "site@main" both give the bare id; "site@dev" gives ID@dev only
  // when that folder exists.
  if (name.find('@') == std::string_view::npos || branch == headBranch(base)) return id;
  if (!validCloudPart(branch) || !repoExists({base.owner, base.name + "@" + branch})) return std::nullopt;
  return id + "@" + branch;
}

size_t indexRepos() {
  // Interrupted renames are finished first, so every folder is read under its final name.
  finishRenames();
  auto& i = idx();
  {
    std::unique_lock g(i.mu);
    i.ids.clear();
    i.locs.clear();
  }
  size_t n = 0;
  eachOwner([&](const std::string& owner) {
    eachRepo(owner, [&](const std::string& name) {
      // Branch folders are skipped; they share their base repository's id.
      if (name.find('@') != std::string::npos) return;
      repoLoc loc{owner, name};
      std::string dir = repoDir(loc);
      std::string id = readRepoID(dir);
      bool taken = false;
      if (!id.empty()) {
        std::shared_lock g(i.mu);
        taken = i.ids.contains(id);
      }
      // A folder copied by hand carries its source's id; it gets one of its own rather than share it.
      if (id.empty() || taken) {
        id = newRepoID();
        // Which of two folders with one id keeps it depends on the order eachRepo visits them; a
        // folder whose new id cannot be written is left out of the index and the count.
        if (!writeRepoID(dir, id)) return;
      }
      idSet(id, loc);
      n++;
    });
  });
  return n;
}

}  // namespace vasp
