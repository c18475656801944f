// Real git repositories for tests: git run in a folder with a fixed identity and none of the machine's
// configuration, and a repository in a temporary folder that goes away with the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/git.h"
#include "tests/temp_folder.h"

namespace vasp {

// gitEnvFor is a fixed identity and no outside configuration, so tests do not depend on the machine.
inline std::vector<std::string> gitEnvFor(const std::string& dir) {
  return {"GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=t",
          "GIT_COMMITTER_EMAIL=t@example.com", "GIT_CONFIG_NOSYSTEM=1", "HOME=" + dir};
}

// gitIn runs git in dir, failing the test when git fails, and answers what git printed.
inline std::string gitIn(const std::string& dir, const std::vector<std::string>& args) {
  auto out = gitAtEnv(dir, gitEnvFor(dir), args);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().text());
  return out ? *out : "";
}

// startRepo makes dir a repository on branch main with one committed file, readme.md.
inline void startRepo(const std::string& dir) {
  gitIn(dir, {"init", "-q", "-b", "main"});
  writeFile(dir + "/readme.md", "# hello\n");
  gitIn(dir, {"add", "-A"});
  gitIn(dir, {"commit", "-q", "-m", "start"});
}

// gitRepo is an empty repository on branch main in a temporary folder.
struct gitRepo {
  tempFolder top;
  std::string dir = top.str();
  gitRepo() { gitIn(dir, {"init", "-q", "-b", "main"}); }
  std::string operator/(const std::string& name) const { return top / name; }
  void put(const std::string& name, const std::string& text) const { writeFile(top / name, text); }
  void commitAll(const std::string& message) const {
    gitIn(dir, {"add", "-A"});
    gitIn(dir, {"commit", "-qm", message});
  }
};

}  // namespace vasp
