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

#include "base/git.h"
#include "store/hooks.h"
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

// gitIn runs git in dir with a fixed identity, failing the test when git fails.
inline std::string gitIn(const std::string& dir, const std::vector<std::string>& args) {
  auto out = gitAtEnv(dir,
                      {"GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=t",
                       "GIT_COMMITTER_EMAIL=t@example.com", "GIT_CONFIG_NOSYSTEM=1", "HOME=" + dir},
                      args);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().text());
  return out ? *out : "";
}

// freshHooks gives the test empty store hooks and puts the old ones back afterwards.
struct freshHooks {
  storeHooks saved = hooks();
  freshHooks() { hooks() = storeHooks{}; }
  ~freshHooks() { hooks() = saved; }
};

}  // namespace vasp
