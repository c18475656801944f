// The numbered event log of each place: emit numbers an event, keeps the last 512 and hands the
// text to every subscriber of the place; logSince brings a reconnecting client up to date.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vasp {

struct loggedEvent {
  int64_t seq = 0;
  std::string msg;  // the event's JSON text, serialized once
};

// emit announces a change of place (a stream key): it numbers the event, logs it and fans it out.
// fields may carry any members; "type" and "seq" are set here. An empty place does nothing.
void emit(std::string_view place, std::string_view type, const boost::json::object& fields = {});

// relayEvent emits, on place, one event received from another server as JSON text, under a local
// number. Text that is not a JSON object is dropped.
void relayEvent(std::string_view place, std::string_view line);

// logSince answers the events of place after since. ok is false when they cannot all be given (the
// log no longer reaches back, or since is ahead of the counter): the client must reload.
struct eventsSince {
  std::vector<loggedEvent> events;
  int64_t current = 0;
  bool ok = false;
};
eventsSince logSince(std::string_view place, int64_t since);

// The length of each place's log.
inline constexpr size_t logLength = 512;

}  // namespace vasp
