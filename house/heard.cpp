// What a house knows of its account on the cloud: the account's card and rows, kept in
// .vasp/house.json so that a house lists its cloud places even before the cloud answers.
#include <boost/json.hpp>
#include <fstream>
#include <map>
#include <sstream>

#include "base/json.h"
#include "house/cloud_link.h"
#include "house/house.h"
#include "house/rows_json.h"
#include "live/events.h"
#include "store/place.h"
#include "store/put_at.h"

namespace vasp {

namespace {

namespace json = boost::json;

std::string cacheOf(const house& h) { return h.root + "/.vasp/house.json"; }

// heardOf reads {"away": card, "rows": [...]} (the cache file) or the account's card with its rows
// (the cloud's listing, when away is null); none when text is neither.
std::optional<std::pair<self, std::vector<treeEntry>>> heardOf(std::string_view text, bool cached) {
  auto v = parseJSON(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto& o = v->as_object();
  const json::object* card = &o;
  if (cached) {
    auto* away = o.if_contains("away");
    if (!away || !away->is_object()) return std::nullopt;
    card = &away->as_object();
  }
  auto* rows = o.if_contains("rows");
  if (!rows || !rows->is_array()) return std::nullopt;
  return std::pair{selfFrom(*card), rowsFrom(rows->as_array())};
}

void keepCache(const house& h, const self& away, const std::vector<treeEntry>& rows) {
  std::string text;
  jsonWriter w(text);
  w.object().field("away", away).field("rows", rows).end().finish();
  (void)writeAtomic(cacheOf(h), text, 0644);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// repoRow: a row of one of the account's repositories, not one for another account ("@bob") or the
// explore listing (named "explore", its key "/explore").
bool repoRow(const treeEntry& r) {
  auto address = [](const std::string& s) { return s.starts_with('@') || s.starts_with('/'); };
  return !address(r.name) && !address(r.key);
}

// cachedRole is the role of the account (empty name) or of one of its repositories.
std::string cachedRole(const self& away, const std::vector<treeEntry>& rows, const std::string& name) {
  if (name.empty()) return away.role;
  for (auto& r : rows)
    if (repoRow(r) && baseOf(r.name) == name && !r.role.empty()) return r.role;
  return "";
}

int levelOf(std::string_view role) {
  if (role == "see") return seeLevel;
  if (role == "view") return viewLevel;
  if (role == "edit") return editLevel;
  if (role == "own") return ownLevel;
  return 0;
}

}  // namespace

std::pair<self, std::vector<treeEntry>> recall(house& h) {
  std::call_once(h.once, [&] {
    auto cached = heardOf(slurp(cacheOf(h)), true);
    if (!cached) {
      (void)hear(h);
      return;
    }
    std::lock_guard g(h.mu);
    h.away = std::move(cached->first);
    h.rows = std::move(cached->second);
  });
  std::lock_guard g(h.mu);
  return {h.away, h.rows};
}

bool hear(house& h) {
  headers head;
  head.set("Accept", "application/json");
  auto reply = cloudDo(h.root, "GET", "", "", head);
  if (reply.status != 200) return false;
  auto got = heardOf(reply.body, false);
  if (!got) return false;
  std::vector<std::string> stirred;
  {
    std::lock_guard g(h.mu);
    stirred = rowsStirred(h.rows, got->second);
    h.away = got->first;
    h.rows = got->second;
  }
  keepCache(h, got->first, got->second);
  if (!stirred.empty()) {
    json::array paths;
    for (auto& n : stirred) paths.emplace_back(n);
    emit(h.key, "tree", {{"paths", std::move(paths)}});
  }
  return true;
}

std::vector<std::string> rowsStirred(const std::vector<treeEntry>& old, const std::vector<treeEntry>& now) {
  std::map<std::string, std::string> before, after;
  for (auto& r : old) before.emplace(r.name, toJSON(r));
  for (auto& r : now) after.emplace(r.name, toJSON(r));
  std::vector<std::string> out;
  for (auto& r : now) {
    auto it = before.find(r.name);
    if (it == before.end() || it->second != after[r.name]) out.push_back(r.name);
  }
  for (auto& r : old)
    if (!after.contains(r.name)) out.push_back(r.name);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string role(house& h, const std::string& name) {
  auto [away, rows] = recall(h);
  return cachedRole(away, rows, name);
}

bool mine(house& h) { return levelOf(role(h, "")) >= editLevel; }

bool holds(house& h, const std::string& name) {
  auto [away, rows] = recall(h);
  for (auto& r : rows)
    if (repoRow(r) && baseOf(r.name) == name) return true;
  return false;
}

std::string idOf(house& h, const std::string& name) {
  auto [away, rows] = recall(h);
  for (auto& r : rows)
    if (r.name == name) return r.id;
  return "";
}

}  // namespace vasp
