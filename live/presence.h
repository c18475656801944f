// Presence: who has a place open (a tab per session) and where each tab points. Memory only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vasp {

class jsonWriter;

struct point {
  std::string at, quote;
  void writeJSON(jsonWriter& w) const;
};

// cursor is what a tab points at, as it reports it.
struct cursor {
  std::string at;
  std::vector<point> sel;
  std::optional<std::string> hover;
  double fx = 0, fy = 0;
};

struct cursorState {
  cursor cur;
  std::optional<std::chrono::steady_clock::time_point> lastActive;
};

// tab is one tab as the others see it.
struct tab {
  std::string id, who;
  cursor cur;
  bool active = false;
  void writeJSON(jsonWriter& w) const;
};

// tabID is the public name of a session: 12 hex digits of its SHA-256.
std::string tabID(std::string_view session);

// writeCursor records a tab's report (a JSON cursor plus "active") and tells the others. A body
// that is not JSON clears the cursor; the tab stays present.
void writeCursor(std::string_view place, std::string_view session, std::string_view body);

// tabsIn lists the tabs of place but the session except, sorted by id; the caller holds the streams
// lock.
std::vector<tab> tabsIn(std::string_view place, std::string_view except);
// here lists every tab of place (for cards and rows).
std::vector<tab> here(std::string_view place);
// hereOf is here(key), or for an account name "@..." here(name), else nothing.
std::vector<tab> hereOf(std::string_view key, std::string_view name);

// broadcastPresence sends every subscriber of place the tabs but its own, and schedules the
// re-broadcast that drops an "active" flag once it has aged.
void broadcastPresence(const std::string& place);
// showHere tells viewers of the owner's account and of explore who is in a repository.
void showHere(const std::string& place);
// nextDecay is the time until the next "active" flag of place ages out; the caller holds the
// streams lock.
std::optional<std::chrono::milliseconds> nextDecay(std::string_view place);

// How long a report of activity counts.
inline constexpr std::chrono::seconds activeFor{60};

// Calls into higher layers, plugged in at start-up; until then there is no bridge and no
// repository index, so no place is bridged away and showHere does nothing.
struct presenceHooks {
  std::function<bool(std::string_view place)> bridgedAway;
  // repoOwner answers the owner of a repository place known to the repository index.
  std::function<std::optional<std::string>(std::string_view place)> repoOwner;
  // maySee tells whether user may see the repository place at the lowest level.
  std::function<bool(std::string_view user, std::string_view place)> maySee;
};
presenceHooks& presenceHook();

}  // namespace vasp
