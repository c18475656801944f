// Every folder the app shows is live: in a folder without git and in a plain git folder (neither in a
// house nor linked to the cloud), writes through the app and behind its back reach subscribers.
#include "tests/sidecar/place_fixture.h"

using namespace place;

namespace {

// treeWith waits on the place's stream, runs act once subscribed, and gives the stream's text when a
// "tree" event naming path arrived (else what came before the limit).
std::string treeWith(const std::string& at, const std::string& path, const std::function<void()>& act) {
  return streamUntil(
      shared().port, h1, at + "/",
      [&](const std::string& text) {
        return text.find("\"type\":\"tree\"") != std::string::npos &&
               text.find("\"" + path + "\"") != std::string::npos;
      },
      act);
}

bool has(const std::string& text, const std::string& path) {
  return text.find("\"type\":\"tree\"") != std::string::npos && text.find("\"" + path + "\"") != std::string::npos;
}

TEST(LiveFolders, aFolderWithoutGitAnnouncesPutsAndShellWrites) {
  tempDir top;
  fs::path dir = top.path / "plain";
  spill(dir / "a.txt", "a");
  std::string at = shared().open(dir);
  ASSERT_FALSE(at.empty());

  auto put = treeWith(at, "fresh.txt", [&] { EXPECT_EQ(fetch(shared().port, h1, "PUT", at + "/fresh.txt", "", "new").status, 204); });
  EXPECT_TRUE(has(put, "fresh.txt")) << put;
  auto shell = treeWith(at, "later/b.txt", [&] { spill(dir / "later/b.txt", "b"); });
  EXPECT_TRUE(has(shell, "later/b.txt")) << shell;
  auto gone = treeWith(at, "a.txt", [&] { fs::remove(dir / "a.txt"); });
  EXPECT_TRUE(has(gone, "a.txt")) << gone;
}

TEST(LiveFolders, aPlainGitFolderAnnouncesShellWrites) {
  tempDir top;
  fs::path dir = top.path / "repo";
  gitFolder(dir, {{"a.txt", "a"}});
  std::string at = shared().open(dir);
  ASSERT_FALSE(at.empty());
  auto shell = treeWith(at, "docs/b.md", [&] { spill(dir / "docs/b.md", "b"); });
  EXPECT_TRUE(has(shell, "docs/b.md")) << shell;
}

}  // namespace
