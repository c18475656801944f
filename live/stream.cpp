// Subscribers and serveStream. A stream holds no thread: its response is kept, messages reach it by
// offer, heartbeats come from the shared timer thread, and the client leaving ends it.
#include "live/stream.h"

#include <charconv>

#include "base/trim.h"
#include "live/events.h"
#include "live/presence.h"

namespace vasp {

namespace {

struct str_hash {
  using is_transparent = void;
  // A transparent hash lets a string_view look up the table without building a std::string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::unordered_map<std::string, placeStreams, str_hash, std::equal_to<>>& tables() {
  // The table is guarded by streamsLock, and callers hold that lock while using it or any
  // placeStreams in it.
  static auto* t = new std::unordered_map<std::string, placeStreams, str_hash, std::equal_to<>>;
  return *t;
}

}  // namespace

std::shared_mutex& streamsLock() {
  static auto* mu = new std::shared_mutex;
  return *mu;
}

placeStreams* streamsOf(std::string_view place, bool create) {
  auto& t = tables();
  auto it = t.find(place);
  if (it != t.end()) return &it->second;
  if (!create) return nullptr;
  // create requires the unique lock. Pointers to unordered_map elements stay valid across
  // rehashing, so the result holds while its entry stays.
  return &t[std::string(place)];
}

liveHooks& liveHook() {
  static auto* h = new liveHooks;
  return *h;
}

bool live(const request& r) {
  return r.method == "GET" && r.head.get("Accept").find("text/event-stream") != std::string::npos;
}

bool subscriber::offer(std::shared_ptr<const std::string> framed) {
  std::lock_guard g(mu_);
  // A closed subscriber reports success, so fanOut does not count it as full and try to remove and
  // close it again.
  if (closed_) return true;
  // The queue is full when either the message count or the queued bytes would pass its limit.
  // false tells the caller the message was dropped.
  if (q_.size() >= capacity || bytes_ + framed->size() > byteCapacity) return false;
  bytes_ += framed->size();
  q_.push_back(std::move(framed));
  drain();
  return true;
}

// drain hands queued messages to the connection while it has room, and asks to be called again
// when it has room once more.
void subscriber::drain() {
  // Before start nothing is sent, so the first message always goes ahead of anything queued.
  if (!started_) return;
  while (!q_.empty() && w_->room()) {
    if (!w_->offerShared(q_.front())) break;
    bytes_ -= q_.front()->size();
    q_.pop_front();
  }
  if (!q_.empty() && !closed_) {
    // The callback holds only a weak reference, so a pending room callback never keeps an ended
    // subscriber alive. It takes mu_ because drain expects it to be held.
    w_->onRoom([weak = weak_from_this()] {
      if (auto s = weak.lock()) {
        std::lock_guard g(s->mu_);
        s->drain();
      }
    });
  }
}

void subscriber::start(std::string_view first) {
  std::lock_guard g(mu_);
  if (closed_) return;
  w_->write(first);
  w_->flush();
  // started_ is set only after the first message is written and flushed, so events queued during
  // setup follow it.
  started_ = true;
  drain();
}

void subscriber::heartbeat() {
  std::lock_guard g(mu_);
  // A non-empty queue means data is already waiting to go out, so no heartbeat is sent. ":hb" is a
  // comment line, which event-stream clients ignore.
  if (closed_ || !q_.empty()) return;
  w_->offer(":hb\n\n");
}

void subscriber::close() {
  {
    std::lock_guard g(mu_);
    if (closed_) return;
    closed_ = true;
    q_.clear();
    bytes_ = 0;
    w_->end();
  }
  // ended runs outside mu_ because it takes mu_ itself, and onEnd takes the streams lock.
  ended();
}

void subscriber::ended() {
  std::function<void()> f;
  {
    std::lock_guard g(mu_);
    if (endRan_) return;
    endRan_ = true;
    closed_ = true;
    // onEnd is moved out under the lock and called after it is released, so it runs at most once,
    // whichever of close or the client leaving comes first.
    f = std::move(onEnd);
    onEnd = nullptr;
  }
  if (f) f();
}

void fanOut(std::string_view place, const std::string& text) {
  auto framed = std::make_shared<const std::string>("data: " + text + "\n\n");
  busyNow();
  std::vector<std::shared_ptr<subscriber>> full;
  {
    std::shared_lock g(streamsLock());
    auto* ps = streamsOf(place);
    if (!ps) return;
    for (auto& [p, s] : ps->subs)
      if (!s->offer(framed)) full.push_back(s);
  }
  if (full.empty()) return;
  {
    std::unique_lock g(streamsLock());
    auto* ps = streamsOf(place);
    for (auto& s : full)
      if (ps) ps->subs.erase(s.get());
  }
  // They are closed after the lock is released, because each close runs onEnd, which takes the
  // unique lock.
  for (auto& s : full) s->close();
}

namespace {

// beat sends s a heartbeat every period for as long as it lives.
void beat(std::weak_ptr<subscriber> weak) {
  after(heartbeatEvery, [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->heartbeat();
    // Each beat schedules the next one, and the chain stops once the subscriber is gone.
    beat(weak);
  });
}

int64_t lastEventID(const request& r) {
  auto v = r.head.get("Last-Event-ID");
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // A missing or malformed header reads as 0, which serveStream treats as a fresh connection.
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  return n;
}

}  // namespace

void serveStream(response& w, request& r, std::string_view place, std::string_view user,
                 std::string_view session, std::function<void()> ended) {
  w.head().set("Content-Type", "text/event-stream");
  w.head().set("Cache-Control", "no-cache");
  w.head().set("Connection", "keep-alive");
  auto kept = w.keep();
  auto s = std::make_shared<subscriber>(kept, std::string(user), std::string(session));
  {
    std::unique_lock g(streamsLock());
    // The subscriber is registered before the log is read. Events emitted until start wait in its
    // queue behind the first message.
    streamsOf(place, true)->subs[s.get()] = s;
  }
  if (auto& attend = liveHook().attend) attend(place);
  std::string key(place), sess(session);
  if (!sess.empty()) {
    broadcastPresence(key);
    showHere(key);
  }
  // Clean-up, however the stream ends: the client leaves, or fanOut closes a full queue.
  s->onEnd = [key, sess, raw = s.get(), ended = std::move(ended)] {
    {
      std::unique_lock g(streamsLock());
      if (auto* ps = streamsOf(key)) {
        // The stored raw pointer is only the map key; the entry owned the shared pointer.
        ps->subs.erase(raw);
        if (!sess.empty()) {
          bool other = false;
          for (auto& [p, o] : ps->subs)
            if (o->session == sess) other = true;
          // The cursor is dropped only when no other connection of the same session remains.
          if (!other) ps->cursors.erase(sess);
        }
      }
    }
    if (!sess.empty()) {
      broadcastPresence(key);
      showHere(key);
    }
    if (ended) ended();
  };
  r.onGone([weak = std::weak_ptr<subscriber>(s)] {
    // A weak reference, so a request that outlives its stream does not keep the subscriber alive.
    if (auto s = weak.lock()) s->close();
  });

  int64_t since = lastEventID(r);
  auto got = logSince(place, since);
  std::string first;
  // since 0 gets "connected" with no replay. With since 10 and current 15, and a log reaching back
  // to 11, the client gets "connected" 15 followed by events 11 to 15. A log that starts later, or
  // a since ahead of the counter, gives "reset".
  if (since == 0 || got.ok) {
    first = "data: {\"type\":\"connected\",\"seq\":" + std::to_string(got.current) + "}\n\n";
    if (since != 0)
      for (auto& e : got.events) first += "data: " + e.msg + "\n\n";
  } else {
    first = "data: {\"type\":\"reset\",\"seq\":" + std::to_string(got.current) + "}\n\n";
  }
  s->start(first);
  beat(s);
}

}  // namespace vasp
