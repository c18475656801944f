// A fresh data root for each cloud test, with accounts and repositories made through the library and
// real git, and requests answered in-process through servePlace.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/git.h"
#include "base/recorder.h"
#include "cloud/accounts.h"
#include "cloud/identity.h"
#include "cloud/members.h"
#include "cloud/places.h"
#include "cloud/repos.h"
#include "cloud/start.h"
#include "store/chat_hooks.h"
#include "store/hooks.h"
#include "tests/temp_folder.h"

namespace vasp {

namespace fs = std::filesystem;

// gitIn runs git in dir with a fixed identity, failing the test when git fails.
inline std::string gitIn(const std::string& dir, const std::vector<std::string>& args) {
  auto out = gitAtEnv(dir,
                      {"GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=t",
                       "GIT_COMMITTER_EMAIL=t@example.com", "GIT_CONFIG_NOSYSTEM=1"},
                      args);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().text());
  return out ? *out : "";
}

struct cloudTest : testing::Test {
  tempFolder dir;
  storeHooks savedHooks = hooks();
  std::string root = dir / "data";

  void SetUp() override {
    hooks() = storeHooks{};
    plugChats();
    ASSERT_TRUE(startCloud(root));
  }
  void TearDown() override { hooks() = savedHooks; }

  // account makes an account whose address is NAME@example.com.
  void account(const std::string& name) { ASSERT_TRUE(createAccount(name, name + "@example.com")) << name; }
  // repo makes OWNER/NAME with one committed file, and returns its id.
  std::string repo(const std::string& owner, const std::string& name, const std::string& file = "notes.md",
                   const std::string& text = "hello\n") {
    auto id = createBareRepo({owner, name});
    EXPECT_TRUE(id) << (id ? "" : id.error().text());
    std::string d = repoDir({owner, name});
    writeFile(d + "/" + file, text);
    gitIn(d, {"add", "-A"});
    gitIn(d, {"commit", "-q", "-m", "first"});
    return id ? *id : "";
  }
  // member writes a line of loc's member list as it is kept on disk.
  void member(const repoLoc& loc, const std::string& line) {
    auto lines = readLines(membersFile(loc));
    lines.push_back(line);
    ASSERT_TRUE(writeLines(membersFile(loc), lines));
  }
};

// answer is what a handler said: status, body and headers.
struct answer {
  int code = 0;
  std::string body;
  headers head;
};

// ask runs one request through handle (a servePlace call) and keeps its answer.
template <class F>
answer ask(const std::string& method, const std::string& target, const std::string& body, F&& handle,
           const std::vector<std::pair<std::string, std::string>>& head = {}) {
  auto r = record(method, target, body);
  for (auto& [k, v] : head) r.req.head.set(k, v);
  handle(*r.res, r.req);
  r.res->end();
  return {r.rec->code == 0 ? 200 : r.rec->code, r.rec->out, r.rec->head()};
}

// askPlace serves path of the place address names for caller, as the cloud's request entry would.
inline answer askPlace(const std::string& address, const std::string& caller, const std::string& method,
                       const std::string& path, const std::string& body = "",
                       const std::vector<std::pair<std::string, std::string>>& head = {}) {
  return ask(method, "/api/x/file/me/" + path, body,
             [&](response& w, request& r) {
               auto p = placeFor(address, caller);
               if (!p) return fault(w, "no such address", 404);
               r.values["key"] = "me";
               servePlace(w, r, *p, path);
             },
             head);
}

}  // namespace vasp
