// Visit statistics: the day state in memory and the day files on disk.
#include "cloud/visits.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <boost/json.hpp>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include "cloud/hooks.h"
#include "store/put_at.h"

namespace vasp {

namespace fs = std::filesystem;

namespace {

// The day state: the day, its secret, the visitors seen that day (keyed digests) and each place's
// record for the day, by the place's folder.
struct dayState {
  // mu guards every other field. Each public entry point takes it before calling dayLocked.
  std::mutex mu;
  std::string day;
  std::string secret;
  // seen holds raw HMAC bytes for every place at once. Putting the place into the digest keeps one
  // person on two sites from counting as a single entry.
  std::unordered_set<std::string> seen;
  // The key is repoDir of the base location, so NAME and NAME@BRANCH share one record.
  std::map<std::string, visitDay> places;
};

dayState& state() {
  static auto* s = new dayState;
  return *s;
}

std::string today() {
  // Days are UTC dates taken from visitClock, so replacing that clock moves the day.
  std::time_t t = std::chrono::system_clock::to_time_t(visitClock()());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// randomText is 26 characters from a cryptographic source.
std::string randomText() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz234567";
  unsigned char raw[26];
  if (RAND_bytes(raw, sizeof raw) != 1) std::abort();  // no secret is worse than no statistics
  std::string out;
  // 256 is a multiple of 32, so c % 32 picks each of the 32 letters equally often: 26 letters
  // carry 130 random bits.
  for (unsigned char c : raw) out += letters[c % 32];
  return out;
}

std::string folderOf(const repoLoc& loc) { return repoDir(loc.base()); }

// dayLocked is loc's record of today, starting a new day first when the date moved.
visitDay& dayLocked(dayState& s, const repoLoc& loc) {
  std::string now = today();
  // A new date drops every place's record, the seen set and the secret. Each visit has already
  // written its day file, so nothing is lost, and the fresh secret keeps digests from matching
  // across days.
  if (now != s.day) {
    s.day = now;
    s.secret = randomText();
    s.seen.clear();
    s.places.clear();
  }
  std::string key = folderOf(loc);
  auto it = s.places.find(key);
  // The first touch of a place each day loads its file, so counts continue after a restart. seen
  // starts empty then, so a person already counted that day counts again.
  if (it == s.places.end()) it = s.places.emplace(key, readVisitDay(loc, now)).first;
  return it->second;
}

// Only integer members are kept; others are skipped.
std::map<std::string, int64_t> countsOf(const boost::json::value* v) {
  std::map<std::string, int64_t> out;
  if (!v || !v->is_object()) return out;
  for (auto& [k, n] : v->get_object())
    if (n.is_int64()) out[std::string(k)] = n.get_int64();
    else if (n.is_uint64()) out[std::string(k)] = int64_t(n.get_uint64());
  return out;
}

int64_t sum(const std::map<std::string, int64_t>& m) {
  int64_t n = 0;
  for (auto& [k, v] : m) n += v;
  return n;
}

}  // namespace

void visitDay::writeJSON(jsonWriter& w) const {
  w.object().field("people", people).field("pages", pages).field("from", from).end();
}

// visitClock returns a reference, so assigning to it replaces the clock for every later call.
std::function<std::chrono::system_clock::time_point()>& visitClock() {
  static auto* c = new std::function<std::chrono::system_clock::time_point()>([] { return std::chrono::system_clock::now(); });
  return *c;
}

std::string visitsDir(const repoLoc& loc) { return repoPath(loc) + "/visits"; }

visitDay readVisitDay(const repoLoc& loc, std::string_view day) {
  visitDay d;
  // A missing file, bad JSON or non-object gives an all-zero record.
  std::ifstream in(visitsDir(loc) + "/" + std::string(day) + ".json", std::ios::binary);
  if (!in) return d;
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  auto v = boost::json::parse(text.str(), ec);
  if (ec || !v.is_object()) return d;
  auto& o = v.get_object();
  if (auto* p = o.if_contains("people"); p && p->is_int64()) d.people = p->get_int64();
  d.pages = countsOf(o.if_contains("pages"));
  d.from = countsOf(o.if_contains("from"));
  return d;
}

int64_t peopleToday(const repoLoc& loc) {
  auto& s = state();
  std::lock_guard g(s.mu);
  return dayLocked(s, loc).people;
}

void recordVisit(const repoLoc& loc, std::string_view visitor, std::string_view page, std::string_view from) {
  auto& s = state();
  std::lock_guard g(s.mu);
  visitDay& d = dayLocked(s, loc);
  // The digest covers the place too, so one visitor's digests cannot be matched across sites.
  std::string said = folderOf(loc) + '\0' + std::string(visitor);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha256(), s.secret.data(), int(s.secret.size()), reinterpret_cast<const unsigned char*>(said.data()),
       said.size(), mac, &len);
  // people rises only on a digest not yet seen today; pages and from count every view.
  if (s.seen.emplace(reinterpret_cast<char*>(mac), len).second) d.people++;
  d.pages[std::string(page)]++;
  if (!from.empty()) d.from[std::string(from)]++;
  std::string body;
  jsonWriter w(body);
  w.value(d);
  w.finish();
  std::error_code ec;
  fs::create_directories(visitsDir(loc), ec);
  (void)writeAtomic(visitsDir(loc) + "/" + s.day + ".json", body, 0644);
}

std::vector<std::string> mostFirst(const std::map<std::string, int64_t>& counts) {
  std::vector<std::pair<std::string, int64_t>> all(counts.begin(), counts.end());
  // Sorted by count, highest first. Ties keep the map's key order, so {a:2, b:5, c:2} gives b, a,
  // c.
  std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.second > b.second; });
  std::vector<std::string> keys;
  for (auto& [k, n] : all) keys.push_back(k);
  return keys;
}

std::string visitsText(const repoLoc& loc) {
  std::vector<std::string> days;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(visitsDir(loc), ec)) days.push_back(e.path().filename().string());
  // YYYY-MM-DD.json names sort like their dates, so the reverse sort lists the newest day first.
  std::sort(days.rbegin(), days.rend());
  std::string out;
  for (auto& name : days) {
    // ".json" is five characters long.
    std::string day = name.ends_with(".json") ? name.substr(0, name.size() - 5) : name;
    visitDay d = readVisitDay(loc, day);
    out += day + " " + std::to_string(d.people) + " people " + std::to_string(sum(d.pages)) + " pages\n";
    for (auto& p : mostFirst(d.pages)) out += "  " + p + " " + std::to_string(d.pages[p]) + "\n";
    for (auto& f : mostFirst(d.from)) out += "  from " + f + " " + std::to_string(d.from[f]) + "\n";
  }
  return out;
}

// visitsText and peopleToday become reachable through cloudHook only once this runs.
void plugVisits() {
  auto& h = cloudHook();
  h.peopleToday = [](const repoLoc& loc) { return peopleToday(loc); };
  h.visitsText = [](const repoLoc& loc) { return visitsText(loc); };
}

}  // namespace vasp
