// Helpers for tests of summaries, covers and history: repositories with commits, binary files, rows
// as JSON, and the client's own view modules as the built-in views.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "store/kinds.h"
#include "store_fixture.h"

namespace vasp {

// useClientViews makes the extensions of the client's views/*.js the built-in ones, as start-up does.
inline void useClientViews() { loadViewExts(*diskTree(VASP_TOP "/src")); }

// binary is size bytes that git counts as binary (they hold NULs), different for each seed.
inline std::string binary(size_t size, char seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 3) out[i] = char(seed + i % 7);
  return out;
}

// lines is n numbered lines.
inline std::string lines(int from, int n) {
  std::string out;
  for (int i = from; i < from + n; i++) out += "line " + std::to_string(i) + "\n";
  return out;
}

inline std::string compact(const std::string& json) { return json.substr(0, json.size() - 1); }

inline const treeEntry* rowNamed(const std::vector<treeEntry>& rows, const std::string& name) {
  for (auto& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

inline std::vector<std::string> namesOf(const std::vector<treeEntry>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.name);
  return out;
}

}  // namespace vasp
