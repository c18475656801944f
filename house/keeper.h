// The keeper: one background task per place with a folder on disk. It notices changes (a change
// notification where it can, polling otherwise), announces them as events, and lets its tree act
// once they settle. attend is the one way to wake it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "house/kept.h"
#include "house/watch_tree.h"

namespace vasp {

class keeper {
 public:
  keeper(std::string key, std::shared_ptr<kept> tree) : key(std::move(key)), tree(std::move(tree)) {}

  const std::string key;             // the place's stream key
  const std::shared_ptr<kept> tree;  // what to stamp and what to do after changes settle

  // offer queues a wake-up without waiting; several while one is pending count as one.
  void offer();
  // pending tells whether a wake-up is queued.
  bool pending();
  // wait waits for a wake-up until the given time: true when one came (and is taken).
  bool wait(std::chrono::steady_clock::time_point until);

  // The last writer through the app since the last commit and the subject that write proposed,
  // guarded by mu; notes set them, commit takes and clears them.
  std::mutex mu;
  std::string who, subject;

  // git serializes this keeper's git work: one commit or pull at a time.
  std::mutex git;

  // dirty mirrors the keep task's state: changes seen and not yet settled.
  std::atomic<bool> dirty{true};

  // The running change notification, if any; the keep task stops it when it ends.
  std::mutex watchMu;
  std::shared_ptr<treeWatch> watching;
  std::string watchedDir;
  bool ended = false;

 private:
  std::mutex pokeMu_;
  std::condition_variable pokeCv_;
  bool poked_ = false;
};

// attend starts the keeper of key if it has none and the key has a folder, calls note with it (the
// last write's note wins), and wakes it without waiting. Null when the key has no folder.
std::shared_ptr<keeper> attend(const std::string& key, const std::function<void(keeper&)>& note = nullptr);

// keeperOf is the registered keeper of key, or null.
std::shared_ptr<keeper> keeperOf(const std::string& key);

// nudge wakes key's keeper, if it has one, without waiting.
void nudge(const std::string& key);

// held tells whether the registry still maps k's key to k itself.
bool held(const keeper& k);

// retire unregisters k unless a wake-up is pending; its task ends at its next scan.
void retire(const keeper& k);

// forget unregisters k if the registry maps its key to it.
void forget(const keeper& k);

// commit runs k's tree commit as the last writer with its subject, clearing both; true when the
// tree is settled.
bool commit(keeper& k);

// settle commits key's folder now, waiting for the repository lock; false when there is no keeper
// or the commit failed.
bool settle(const std::string& key);

// integrate pulls key's folder up to its cloud upstream under its keeper's git lock.
result<> integrate(const std::string& key);

// listening tells whether the place has at least one stream subscriber.
bool listening(const std::string& key);

// kindRule picks the tree for a key and its folder, or null to leave it to the next rule. The cloud
// adds one for its repositories (worktree), the houses one for house folders.
using kindRule = std::function<std::shared_ptr<kept>(const std::string& key, const std::string& dir)>;
void addKind(kindRule rule);

// kind decides a new keeper's tree: the first rule that answers, else a visitor, away unless the app
// keeps the folder (vasps). It may run git.
std::shared_ptr<kept> kind(const std::string& key, const std::string& dir);

// openRoot opens a local folder as a place: it resolves links, takes the folder's key, registers it
// and wakes its keeper. None when the folder cannot be resolved.
struct openedRoot {
  std::string root, key;
};
std::optional<openedRoot> openRoot(const std::string& dir);

// keep is a keeper's task: it runs until the key has no folder any more or the keeper retired.
void keep(std::shared_ptr<keeper> k);

// watch starts the keeper's change notification unless its folder is unknown.
void watch(const std::shared_ptr<keeper>& k);

// How a keeper paces itself.
namespace keeping {
using namespace std::chrono_literals;
inline constexpr auto tick = 1s;          // the ticker
inline constexpr auto quiet = 2s;         // no change for this long settles the folder
inline constexpr auto dirtyLimit = 15s;   // wake-ups finding nothing postpone settling at most this
inline constexpr auto rescan = 180s;      // a watched clean folder is scanned again after this
inline constexpr int pollEvery = 5;       // an unwatched clean folder is scanned every 5th tick
inline constexpr size_t resetAbove = 256;  // more changed paths are announced as one "reset"
}  // namespace keeping

}  // namespace vasp
