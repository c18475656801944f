// The parts of a bridge: the relays that hold a cloud place's event stream open and copy what it says
// into the local place's log, the stop signal that ends them, and cursors raised to the cloud.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vasp {

// relayStop ends a relay: its wait between two connections and its open stream end at once.
class relayStop {
 public:
  void stop();
  bool stopped();
  // wait waits d or until stop; true when stopped.
  bool wait(std::chrono::milliseconds d);
  // onStop sets what stop calls (at once when stopped already); null clears it. stop calls it under
  // the signal's lock, so once onStop(nullptr) returned it is not running and will not run.
  void onStop(std::function<void()> f);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::function<void()> wake_;
};

// How long a relay waits before it connects again, whatever ended its last connection.
inline constexpr std::chrono::seconds reconnectEvery{5};
// The longest line a relay reads from a cloud stream; a longer one ends the connection.
inline constexpr size_t longestLine = 1 << 20;

// readStream GETs url as an event stream with token as the Authorization, until the stream ends, a
// line is longer than longestLine, or stop fires. opened runs once when the answer's status is 200,
// before anything is read; line runs for every line of the body (without its end of line). It returns
// the answer's status, 0 when no answer came.
int readStream(const std::string& url, const std::string& token, relayStop& stop,
               const std::function<void()>& opened, const std::function<void(std::string_view)>& line);

// relayCloudStream is one relay of the bridge of key: the place relay (session "") copies the cloud
// place's events into key's log, brings the checkout up to date after pushes and reconnects, and
// follows the house's renames; a session relay holds the tab's own stream open on the cloud so that
// the tab counts as present there. It runs until stop fires, reconnecting every reconnectEvery.
void relayCloudStream(std::shared_ptr<relayStop> stop, std::string key, std::string session, std::string root);

// raiseCursor reports a tab's cursor to the cloud copy of the folder root, in the background; the
// answer is ignored. Reports of one tab that arrive while one is on its way are folded into the latest.
void raiseCursor(const std::string& root, std::string_view session, std::string_view body);

}  // namespace vasp
