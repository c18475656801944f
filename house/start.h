// Plugging the keepers in at start-up: disk-store writes and newly opened streams wake them.
#pragma once

#include <functional>
#include <string>

namespace vasp {

// startKeepers makes every disk-store change and every opened stream wake the place's keeper, and
// tells the keepers where local folder keys live: keyOf gives a folder's key, folderOf a key's folder
// (either may be empty). Call it once, before any store is used.
void startKeepers(std::function<std::string(const std::string& dir)> keyOf = nullptr,
                  std::function<std::string(const std::string& key)> folderOf = nullptr);

}  // namespace vasp
