// Blob identities checked against the real git, and blobs kept in a real repository without leftovers.
#include "outline/blob.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "base/git.h"
#include "base/process.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& ch : s) ch = char(rng());
  return s;
}

TEST(blobID, equalsWhatGitHashObjectPrints) {
  std::string git = gitFound();
  ASSERT_FALSE(git.empty()) << "these tests need git";
  std::vector<std::string> texts = {"", "abc\n", "a\r\nb\r\n"};
  for (size_t n : {1, 55, 56, 64, 65, 4096, 1 << 20}) texts.push_back(randomBytes(n, unsigned(n)));
  for (auto& t : texts) {
    SCOPED_TRACE(t.size());
    runOptions feed;
    feed.input = t;
    auto want = run(git, {"hash-object", "--stdin"}, feed);
    ASSERT_TRUE(want) << want.error().text();
    EXPECT_EQ(blobID(t) + "\n", *want);
  }
}

// Each test points the temporary folder at a fresh one, so that leftovers can be seen.
struct keepBlobTest : testing::Test {
  std::string repo, temp, oldTemp;
  bool hadTemp = false;
  static std::string folder() {
    char name[] = "/tmp/vasp-blob-XXXXXX";
    return fs::canonical(mkdtemp(name)).string();
  }
  void SetUp() override {
    repo = folder();
    temp = folder();
    if (const char* t = getenv("TMPDIR")) hadTemp = true, oldTemp = t;
    setenv("TMPDIR", temp.c_str(), 1);
  }
  void TearDown() override {
    if (hadTemp) setenv("TMPDIR", oldTemp.c_str(), 1);
    else unsetenv("TMPDIR");
    fs::remove_all(repo);
    fs::remove_all(temp);
  }
  bool tempIsEmpty() { return fs::is_empty(temp); }
};

TEST_F(keepBlobTest, storesTheBytesUnderTheirIdentity) {
  ASSERT_TRUE(gitEnv({}, {"init", "-q", repo}));
  // autocrlf would store a converted text under another identity if the bytes went through filters
  ASSERT_TRUE(gitAt(repo, {"config", "core.autocrlf", "true"}));
  for (std::string data : {std::string(), std::string("line\r\nnext\r\n"), randomBytes(300000, 3)}) {
    SCOPED_TRACE(data.size());
    auto kept = keepBlob(repo, data);
    ASSERT_TRUE(kept) << kept.error().text();
    auto back = gitAt(repo, {"cat-file", "-p", blobID(data)});
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_TRUE(*back == data);
    EXPECT_TRUE(tempIsEmpty());
  }
}

TEST_F(keepBlobTest, failsAndLeavesNoTemporaryFileOutsideARepository) {
  auto kept = keepBlob(repo, "some text");
  EXPECT_FALSE(kept);
  EXPECT_TRUE(tempIsEmpty());
}

}  // namespace
}  // namespace vasp
