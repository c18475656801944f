// Helpers for store tests: a temporary folder, whole-file reads and writes, real git repositories, and
// a guard that gives every test fresh store hooks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/hooks.h"
#include "tests/git_repo.h"
#include "tests/temp_folder.h"

namespace vasp {

namespace fs = std::filesystem;

// leftovers lists every temporary write file anywhere under dir.
inline std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().starts_with(".vasp-put-")) out.push_back(e.path().string());
  return out;
}

// freshHooks gives the test empty store hooks and puts the old ones back afterwards.
struct freshHooks {
  storeHooks saved = hooks();
  freshHooks() { hooks() = storeHooks{}; }
  ~freshHooks() { hooks() = saved; }
};

}  // namespace vasp
