// Cursors and presence messages. Everything is offered to queues without waiting; the decay timer
// re-broadcasts once per place when an "active" flag ages out.
#include "live/presence.h"

#include <openssl/sha.h>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "live/stream.h"

namespace vasp {

namespace {

std::mutex decayMu;
// Holds the places that already have a decay timer pending, so each place has at most one; guarded
// by decayMu.
std::set<std::string, std::less<>>& decaying() {
  static auto* s = new std::set<std::string, std::less<>>;
  return *s;
}

using clock = std::chrono::steady_clock;

cursor parseCursor(std::string_view body, bool& active) {
  cursor c;
  active = false;
  auto v = parseJSON(body);
  if (!v || !v->is_object()) return c;
  auto& o = v->as_object();
  // A missing or non-string member reads as "", and a number of any JSON kind reads as a double
  // (anything else as 0). A malformed cursor therefore degrades to defaults and is never rejected.
  auto str = [](const boost::json::value* x) { return x && x->is_string() ? std::string(x->as_string()) : ""; };
  auto num = [](const boost::json::value* x) {
    if (!x) return 0.0;
    if (x->is_double()) return x->as_double();
    if (x->is_int64()) return double(x->as_int64());
    if (x->is_uint64()) return double(x->as_uint64());
    return 0.0;
  };
  c.at = str(o.if_contains("at"));
  if (auto* sel = o.if_contains("sel"); sel && sel->is_array())
    for (auto& p : sel->as_array())
      if (p.is_object()) c.sel.push_back({str(p.as_object().if_contains("at")), str(p.as_object().if_contains("quote"))});
  if (auto* h = o.if_contains("hover"); h && h->is_string()) c.hover = std::string(h->as_string());
  c.fx = num(o.if_contains("fx"));
  c.fy = num(o.if_contains("fy"));
  // "active" counts only as a JSON boolean; any other value leaves it false.
  if (auto* a = o.if_contains("active"); a && a->is_bool()) active = a->as_bool();
  return c;
}

void offerAll(const std::vector<std::shared_ptr<subscriber>>& to, const std::string& text) {
  // The text is framed once as a server-sent event ("data:" plus a blank line) and shared by every
  // queue, so it is not copied per subscriber.
  auto framed = std::make_shared<const std::string>("data: " + text + "\n\n");
  for (auto& s : to) s->offer(framed);  // a full queue just misses it
}

std::string usersMessage(const std::vector<tab>& tabs) {
  std::string out;
  jsonWriter w(out);
  w.object().field("type", "presence").key("users").array();
  for (auto& t : tabs) w.value(t);
  w.end().end();
  return out;
}

}  // namespace

void point::writeJSON(jsonWriter& w) const { w.object().field("at", at).omitEmpty("quote", quote).end(); }

void tab::writeJSON(jsonWriter& w) const {
  w.object().field("id", id).omitEmpty("who", who).omitEmpty("at", cur.at);
  if (!cur.sel.empty()) w.field("sel", cur.sel);
  // hover is written whenever it is present, even as an empty string, while at goes through
  // omitEmpty.
  if (cur.hover) w.field("hover", *cur.hover);
  w.omitEmpty("fx", cur.fx).omitEmpty("fy", cur.fy).omitEmpty("active", active).end();
}

presenceHooks& presenceHook() {
  static auto* h = new presenceHooks;
  return *h;
}

std::string tabID(std::string_view session) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  // Only the first 6 of the 32 digest bytes are used, high nibble first: a byte 0xA3 gives "a3".
  // The session string itself is never sent to other tabs.
  SHA256(reinterpret_cast<const unsigned char*>(session.data()), session.size(), d);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 6; i++) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

void writeCursor(std::string_view place, std::string_view session, std::string_view body) {
  bool active;
  // The body is parsed before the lock is taken, so no lock is held while parsing.
  cursor c = parseCursor(body, active);
  {
    // This is a unique lock because the place and the session's cursor entry may be created here.
    std::unique_lock g(streamsLock());
    auto& st = streamsOf(place, true)->cursors[std::string(session)];
    if (!st) st = std::make_shared<cursorState>();
    st->cur = std::move(c);
    // A report with active false leaves lastActive as it was, so an earlier flag still lasts its
    // full activeFor and is not cleared at once.
    if (active) st->lastActive = clock::now();
  }
  // The call comes after the lock is released, because broadcastPresence takes the streams lock
  // itself.
  broadcastPresence(std::string(place));
}

std::vector<tab> tabsIn(std::string_view place, std::string_view except) {
  std::vector<tab> out;
  auto* ps = streamsOf(place);
  if (!ps) return out;
  std::set<std::string_view> seen;
  auto now = clock::now();
  for (auto& [p, s] : ps->subs) {
    // Several connections of one session make a single tab. seen holds views into the subscribers'
    // own session strings, which stay valid while the caller holds the lock.
    if (s->session.empty() || s->session == except || !seen.insert(s->session).second) continue;
    tab t;
    t.id = tabID(s->session);
    t.who = s->user;
    if (auto it = ps->cursors.find(s->session); it != ps->cursors.end()) {
      t.cur = it->second->cur;
      // With lastActive 45 s ago the tab shows active; at 60 s it no longer does, because the
      // comparison is strict.
      t.active = it->second->lastActive && now - *it->second->lastActive < activeFor;
    }
    out.push_back(std::move(t));
  }
  std::stable_sort(out.begin(), out.end(), [](const tab& a, const tab& b) { return a.id < b.id; });
  return out;
}

std::vector<tab> here(std::string_view place) {
  std::shared_lock g(streamsLock());
  return tabsIn(place, "");
}

std::vector<tab> hereOf(std::string_view key, std::string_view name) {
  if (!key.empty()) return here(key);
  // A non-empty key always wins. Without one, only a name starting with "@" is looked up.
  if (name.starts_with("@")) return here(name);
  return {};
}

std::optional<std::chrono::milliseconds> nextDecay(std::string_view place) {
  auto* ps = streamsOf(place);
  if (!ps) return std::nullopt;
  std::optional<std::chrono::milliseconds> best;
  auto now = clock::now();
  for (auto& [sess, st] : ps->cursors) {
    if (!st->lastActive) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*st->lastActive + activeFor - now);
    // Flags already expired, or never set, are skipped, so the result is the soonest future
    // expiry, for example 15000 ms for a flag set 45 s ago.
    if (left.count() <= 0) continue;
    if (!best || left < *best) best = left;
  }
  return best;
}

void broadcastPresence(const std::string& place) {
  if (auto& away = presenceHook().bridgedAway; away && away(place)) return;
  std::optional<std::chrono::milliseconds> d;
  {
    std::shared_lock g(streamsLock());
    auto* ps = streamsOf(place);
    if (!ps) return;
    // Subscribers are grouped by session, so the list without that session is built once per
    // session rather than once per connection.
    std::map<std::string, std::vector<std::shared_ptr<subscriber>>> bySession;
    for (auto& [p, s] : ps->subs) bySession[s->session].push_back(s);
    for (auto& [sess, subs] : bySession) offerAll(subs, usersMessage(tabsIn(place, sess)));
    d = nextDecay(place);
  }
  if (!d) return;
  {
    std::lock_guard g(decayMu);
    // If a timer is already pending for this place, none is added.
    if (!decaying().insert(place).second) return;
  }
  // The extra 100 ms makes sure the flag has expired when the list is rebuilt. The place is
  // captured by value because the caller's string may be gone by then.
  after(*d + std::chrono::milliseconds(100), [place] {
    {
      std::lock_guard g(decayMu);
      // The place is erased before re-broadcasting, so the re-broadcast can schedule the next
      // expiry.
      decaying().erase(place);
    }
    broadcastPresence(place);
  });
}

void showHere(const std::string& place) {
  auto& hk = presenceHook();
  if (!hk.repoOwner) return;
  auto owner = hk.repoOwner(place);
  if (!owner) return;
  std::string msg;
  std::vector<std::pair<std::shared_ptr<subscriber>, std::string>> to;
  {
    std::shared_lock g(streamsLock());
    jsonWriter w(msg);
    w.object().key("here").array();
    for (auto& t : tabsIn(place, "")) w.value(t);
    w.end().field("repo", place).field("type", "here").end();
    // Viewers of the owner's account page and of "/explore" are collected together with their user
    // names, so the access check below can run after the lock is released.
    for (auto key : {"@" + *owner, std::string("/explore")})
      if (auto* ps = streamsOf(key))
        for (auto& [p, s] : ps->subs) to.emplace_back(s, s->user);
  }
  auto framed = std::make_shared<const std::string>("data: " + msg + "\n\n");
  for (auto& [s, user] : to)
    if (hk.maySee && hk.maySee(user, place)) s->offer(framed);
}

}  // namespace vasp
