// A keeper's two tasks. keep ticks once a second and scans when something may have changed: on a
// wake-up, on every tick while dirty, on a slow cadence otherwise. watch runs the folder's change
// notification, whose only job is to wake keep.
#include <algorithm>
#include <shared_mutex>
#include <thread>

#include "house/keeper.h"
#include "house/links.h"
#include "house/roots.h"
#include "live/events.h"

namespace vasp {

namespace {

using clock_ = std::chrono::steady_clock;
using namespace keeping;

// unwatch stops k's notification, if any, and takes its folder out of the watched set.
void unwatch(keeper& k, bool end) {
  std::shared_ptr<treeWatch> w;
  {
    std::lock_guard g(k.watchMu);
    if (end) k.ended = true;
    w = std::move(k.watching);
    k.watching = nullptr;
    if (!k.watchedDir.empty()) lostWatch(k.watchedDir);
    k.watchedDir.clear();
  }
  if (w) w->stop();
}

// announce emits what one scan found.
void announce(const std::string& key, stampChange& change) {
  if (change.paths.size() > resetAbove) {
    emit(key, "reset");
  } else if (!change.paths.empty()) {
    std::sort(change.paths.begin(), change.paths.end());
    emit(key, "tree", treeEventOf(rootOf(key), key, change.paths));
  }
  if (change.git) emit(key, "git");
}

// trySettle commits unless the repository is busy: the keeper never waits behind request handlers.
// It says whether a commit was tried and whether it left the tree settled.
bool trySettle(keeper& k, bool& settled) {
  std::shared_ptr<std::shared_mutex> gate;
  if (auto& gateOf = keeperLink().gateOf) gate = gateOf(k.key);
  if (gate && !gate->try_lock()) return false;
  settled = commit(k);
  if (gate) gate->unlock();
  return true;
}

}  // namespace

void keep(std::shared_ptr<keeper> k) {
  auto start = clock_::now();
  auto first = k->tree->stamps();
  stamps last = std::move(first.stamps);
  // Without a first look there is nothing to compare with: the first good scan only sets the base,
  // rather than announcing every file as new.
  bool based = first.ok;
  bool dirty = true, pendingAtScan = false;
  auto lastChange = start, dirtySince = start, lastScan = start;
  int64_t ticks = 0;
  auto nextTick = start + tick;

  for (;;) {
    bool woke = k->wait(nextTick);
    auto now = clock_::now();
    if (!woke) {
      ticks++;
      while (nextTick <= now) nextTick += tick;
      // A watched folder is scanned only for its safety rescan, or when it is away and quiet enough
      // to retire (the scan is where it does).
      bool retiring = k->tree->away() && now - lastChange > dirtyLimit && !listening(k->key);
      bool scan = dirty                 ? true
                  : watched(k->key)     ? now - lastScan >= rescan || retiring
                                        : ticks % pollEvery == 0 || now - lastChange < quiet;
      if (!scan) continue;
    } else {
      // While wake-ups keep coming, scan at most once a second.
      if (pendingAtScan && now - lastScan < tick) {
        std::this_thread::sleep_until(lastScan + tick);
        now = clock_::now();
      }
      lastChange = now;
      if (!dirty) dirtySince = now;
      dirty = true;
      k->dirty = true;
    }

    if (rootOf(k->key).empty()) forget(*k);
    if (!held(*k)) break;
    auto got = k->tree->stamps();
    now = clock_::now();
    if (!got.ok) {
      lastScan = now;
      continue;
    }
    if (!based) {
      last = std::move(got.stamps);
      based = true;
      lastScan = now;
      continue;
    }
    auto change = stampDiff(last, got.stamps);
    bool pendingNow = k->pending();
    announce(k->key, change);
    pendingAtScan = pendingNow;
    if (!change.paths.empty()) {
      lastChange = now;
      if (!dirty) dirtySince = now;
      dirty = true;
    } else if (dirty && (now - lastChange >= quiet || now - dirtySince >= dirtyLimit)) {
      bool settled = false;
      if (trySettle(*k, settled)) {
        if (settled) dirty = false;
        lastChange = clock_::now();
      }
    }
    k->dirty = dirty;
    if (!dirty && now - lastChange > dirtyLimit && k->tree->away() && !listening(k->key)) retire(*k);
    last = std::move(got.stamps);
    lastScan = now;
  }
  unwatch(*k, true);
}

void watch(const std::shared_ptr<keeper>& k) {
  std::string dir = rootOf(k->key);
  // Every folder is watched, the away ones too: without it a change behind the app's back would reach
  // open pages only at the next poll. The watch ends with the keeper when an away folder retires.
  if (dir.empty()) return;
  std::weak_ptr<keeper> weak = k;
  // Held while the watch starts, so a watch that breaks at once is taken down only after it is
  // registered, and one that starts after keep ended is stopped.
  std::lock_guard g(k->watchMu);
  if (k->ended) return;
  auto w = watchTree(
      dir, [key = k->key] { nudge(key); },
      [weak] {
        if (auto k = weak.lock()) unwatch(*k, false);
      });
  if (!w) return;
  k->watching = w;
  k->watchedDir = dir;
  nowWatched(dir);
}

}  // namespace vasp
