// Helpers for keeper tests: temporary folders holding real git repositories, and reading a place's
// events from the live log with deadlines instead of sleeps.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "house/roots.h"
#include "live/events.h"
#include "tests/git_repo.h"
#include "tests/temp_folder.h"

namespace vasp {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// newRepo makes dir a repository on branch main with one committed file; kept adds the quorbel remote
// that makes it a folder the app keeps (watched, never away).
inline void newRepo(const std::string& dir, bool kept = true) {
  startRepo(dir);
  if (kept) gitIn(dir, {"remote", "add", "quorbel", "https://cloud.invalid/r.git"});
}

// freshKey is a stream key no other test uses.
inline std::string freshKey(const std::string& prefix) { return prefix + "-" + newRepoID(); }

// rootFor registers a test folder under key for as long as it lives; dropping it lets the folder's
// keeper end instead of polling a removed folder for the rest of the run.
struct rootFor {
  std::string key;
  rootFor(std::string k, const std::string& dir) : key(std::move(k)) { addRoot(key, dir); }
  ~rootFor() { dropRoot(key); }
};

// until polls f every 10 ms until it holds or the deadline passes.
inline bool until(const std::function<bool()>& f, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// eventsSeen reads a place's events after a starting number, as a subscriber replaying the log would.
struct eventsSeen {
  std::string place;
  int64_t since = 0;
  std::vector<boost::json::object> got;

  explicit eventsSeen(std::string p) : place(std::move(p)) { since = logSince(place, 0).current; }

  void read() {
    auto log = logSince(place, since);
    for (auto& e : log.events) {
      got.push_back(boost::json::parse(e.msg).as_object());
      since = e.seq;
    }
  }
  // waitFor reads until an event of type arrives (true) or the deadline passes.
  bool waitFor(const std::string& type, std::chrono::milliseconds limit = 10s) {
    return until(
        [&] {
          read();
          for (auto& e : got)
            if (e.at("type").as_string() == type) return true;
          return false;
        },
        limit);
  }
  std::vector<boost::json::object> ofType(const std::string& type) {
    std::vector<boost::json::object> out;
    for (auto& e : got)
      if (e.at("type").as_string() == type) out.push_back(e);
    return out;
  }
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (auto& e : got) out.emplace_back(e.at("type").as_string());
    return out;
  }
};

// pathsOf is a "tree" event's paths.
inline std::vector<std::string> pathsOf(const boost::json::object& ev) {
  std::vector<std::string> out;
  for (auto& p : ev.at("paths").as_array()) out.emplace_back(p.as_string());
  return out;
}

}  // namespace vasp
