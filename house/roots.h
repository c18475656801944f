// Roots: which folder on disk each stream key stands for, and which folders have a live change
// notification. Both sit under one lock, the roots lock, shared with the houses.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vasp {

std::mutex& rootsLock();

// rootOf is the folder of a place: the working folder the repository index gives the key, else the
// folder registered for it here or in the local key table; "" when none. This cannot fail.
std::string rootOf(const std::string& key);

// addRoot maps key to dir; dropRoot forgets key (its keeper ends at its next scan).
void addRoot(const std::string& key, const std::string& dir);
void dropRoot(const std::string& key);

// keyOfRoot is a key registered for dir, "" when none is.
std::string keyOfRoot(const std::string& dir);

// rekey moves a folder to a new key: old is removed if it maps to dir, and new is mapped to dir.
void rekey(const std::string& old, const std::string& now, const std::string& dir);

// nowWatched and lostWatch count a folder's live change notifications up and down; watched tells
// whether the key's folder has at least one.
void nowWatched(const std::string& dir);
void lostWatch(const std::string& dir);
bool watched(const std::string& key);

// landing registers f to run once when the place with key lands on this machine (landed), and
// returns a number that unland takes to forget f before then. f runs on the thread that calls
// landed, with no lock held, and must not block.
uint64_t landing(const std::string& key, std::function<void()> f);
void unland(uint64_t id);
// landed fires every waiter on key and forgets them.
void landed(const std::string& key);

}  // namespace vasp
