// Sequence counters and logs per stream key, under the events lock. Fan-out happens after the lock
// is released, so no emitter waits on a subscriber.
#include "live/events.h"

#include <algorithm>

#include <deque>
#include <mutex>
#include <unordered_map>

#include "base/json.h"
#include "live/stream.h"

namespace vasp {

namespace {

struct placeLog {
  int64_t counter = 0;
  std::deque<loggedEvent> log;
};

std::mutex eventsMu;
std::unordered_map<std::string, placeLog>& logs() {
  static auto* m = new std::unordered_map<std::string, placeLog>;
  return *m;
}

}  // namespace

void emit(std::string_view place, std::string_view type, const boost::json::object& fields) {
  if (place.empty()) return;
  boost::json::object ev = fields;
  ev["type"] = type;
  std::string text;
  {
    std::lock_guard g(eventsMu);
    auto& pl = logs()[std::string(place)];
    ev["seq"] = ++pl.counter;
    // The event is a map, its members in byte order of their names; what they hold (the rows of a
    // listing, a relayed record) keeps the order it was made in.
    std::vector<const boost::json::key_value_pair*> members;
    for (auto& m : ev) members.push_back(&m);
    std::sort(members.begin(), members.end(),
              [](auto a, auto b) { return std::string_view(a->key()) < std::string_view(b->key()); });
    jsonWriter w(text);
    w.object();
    for (auto* m : members) w.key(std::string_view(m->key())).ordered(m->value());
    w.end();
    pl.log.push_back({pl.counter, text});
    if (pl.log.size() > logLength) pl.log.pop_front();
  }
  fanOut(place, text);
}

void relayEvent(std::string_view place, std::string_view line) {
  auto v = parseJSON(line);
  if (!v || !v->is_object()) return;
  auto& o = v->as_object();
  std::string type;
  if (auto* t = o.if_contains("type"); t && t->is_string()) type = t->as_string();
  emit(place, type, o);
}

eventsSince logSince(std::string_view place, int64_t since) {
  eventsSince out;
  std::lock_guard g(eventsMu);
  auto it = logs().find(std::string(place));
  if (it != logs().end()) out.current = it->second.counter;
  if (since >= out.current) {
    out.ok = since == out.current;
    return out;
  }
  auto& log = it->second.log;
  if (log.empty() || log.front().seq > since + 1) return out;
  for (auto& e : log)
    if (e.seq > since) out.events.push_back(e);
  out.ok = true;
  return out;
}

}  // namespace vasp
