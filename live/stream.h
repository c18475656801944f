// Event streams: every open page holds one per place. Subscribers are queues of at most 64 messages
// and 8 MiB that are offered without waiting; a queue that overflows is closed and its client
// reconnects. A message is encoded once and shared by every queue that holds it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/http.h"
#include "base/timer.h"

namespace vasp {

// live tells a stream request (GET accepting text/event-stream) from an ordinary read.
bool live(const request& r);

// serveStream serves one subscriber of place until it goes away; user is the signed-in user (may be
// empty) and session the tab's session (empty for a plain stream). The response is kept open
// without a thread of its own. ended, when given, runs once after the stream's own clean-up, however
// it ends (a bridge to the cloud lives exactly as long as its streams).
void serveStream(response& w, request& r, std::string_view place, std::string_view user,
                 std::string_view session, std::function<void()> ended = nullptr);

// fanOut offers an event's text to every subscriber of place, closing the queues that are full.
void fanOut(std::string_view place, const std::string& text);

// subscriber is one open stream: its queue of messages not yet handed to the connection.
class subscriber : public std::enable_shared_from_this<subscriber> {
 public:
  static constexpr size_t capacity = 64;
  static constexpr size_t byteCapacity = 8 << 20;

  subscriber(std::shared_ptr<response> w, std::string user, std::string session)
      : user(std::move(user)), session(std::move(session)), w_(std::move(w)) {}

  // offer queues one message (already framed as "data: ...\n\n") without waiting; false when the
  // queue is full, by count or by bytes. A closed queue takes nothing and says true.
  bool offer(std::shared_ptr<const std::string> framed);
  // close ends the stream: what is queued is dropped and the response ends.
  void close();
  // start writes the stream's first lines, before any message queued meanwhile.
  void start(std::string_view first);
  // heartbeat writes the keep-alive comment unless messages are waiting anyway.
  void heartbeat();

  const std::string user, session;
  std::function<void()> onEnd;  // runs once, when the stream ends for any reason

 private:
  void drain();  // mu_ held
  void ended();

  std::recursive_mutex mu_;
  std::deque<std::shared_ptr<const std::string>> q_;
  size_t bytes_ = 0;  // in q_
  bool closed_ = false, endRan_ = false, started_ = false;
  std::shared_ptr<response> w_;
};

// The tables behind the streams lock: subscribers per place, and the tabs' cursors (presence).
struct cursorState;
struct placeStreams {
  std::map<subscriber*, std::shared_ptr<subscriber>> subs;
  std::map<std::string, std::shared_ptr<cursorState>> cursors;  // session -> last cursor
};
std::shared_mutex& streamsLock();
// streamsOf returns the tables of place, or null; callers hold streamsLock.
placeStreams* streamsOf(std::string_view place, bool create = false);

// Calls into higher layers, plugged in at start-up; until then they do nothing.
struct liveHooks {
  std::function<void(std::string_view place)> attend;  // wakes the keeper of place
};
liveHooks& liveHook();

// The heartbeat period of every stream.
inline constexpr std::chrono::seconds heartbeatEvery{25};

}  // namespace vasp
