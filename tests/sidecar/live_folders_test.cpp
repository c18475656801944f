// Every folder the app shows is live: in a folder without git and in a plain git folder (neither in a
// house nor linked to the cloud), writes through the app and behind its back reach subscribers.
#include "tests/sidecar/place_fixture.h"

using namespace place;

namespace {

// announces tells whether a stream's text holds a "tree" event whose paths name path.
bool announces(const std::string& text, const std::string& path) {
  for (size_t at = text.find("\"paths\":["); at != std::string::npos; at = text.find("\"paths\":[", at + 1)) {
    size_t end = text.find(']', at);
    std::string paths = text.substr(at, end - at);
    if (paths.find("\"" + path + "\"") != std::string::npos && text.find("\"type\":\"tree\"", end) != std::string::npos)
      return true;
  }
  return false;
}

// treeWith waits on the place's stream, runs act once subscribed, and gives the stream's text once a
// "tree" event names path (else what came before the limit).
std::string treeWith(const std::string& at, const std::string& path, const std::function<void()>& act) {
  return streamUntil(
      shared().port, h1, at + "/", [&](const std::string& text) { return announces(text, path); }, act);
}

TEST(LiveFolders, aFolderWithoutGitAnnouncesPutsAndShellWrites) {
  tempDir top;
  fs::path dir = top.path / "plain";
  spill(dir / "a.txt", "a");
  std::string at = shared().open(dir);
  ASSERT_FALSE(at.empty());

  auto put = treeWith(at, "fresh.txt", [&] { EXPECT_EQ(fetch(shared().port, h1, "PUT", at + "/fresh.txt", "", "new").status, 204); });
  EXPECT_TRUE(announces(put, "fresh.txt")) << put;
  auto shell = treeWith(at, "later/b.txt", [&] { spill(dir / "later/b.txt", "b"); });
  EXPECT_TRUE(announces(shell, "later/b.txt")) << shell;
  auto gone = treeWith(at, "a.txt", [&] { fs::remove(dir / "a.txt"); });
  EXPECT_TRUE(announces(gone, "a.txt")) << gone;
}

TEST(LiveFolders, aPlainGitFolderAnnouncesShellWrites) {
  tempDir top;
  fs::path dir = top.path / "repo";
  gitFolder(dir, {{"a.txt", "a"}});
  std::string at = shared().open(dir);
  ASSERT_FALSE(at.empty());
  auto shell = treeWith(at, "docs/b.md", [&] { spill(dir / "docs/b.md", "b"); });
  EXPECT_TRUE(announces(shell, "docs/b.md")) << shell;
}

}  // namespace
