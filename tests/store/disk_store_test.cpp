// The disk store over real folders: listing order and stamps, chat paths in the git folder, refused
// moves and escapes, and the calls it makes after changes.
#include "store/disk_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "store/git_home.h"
#include "store_fixture.h"

namespace vasp {
namespace {

using testing::ElementsAre;

std::vector<std::string> namesOf(const std::vector<treeEntry>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.name);
  return out;
}

// calls records what the store told the layers above it.
struct calls {
  freshHooks fresh;
  std::vector<std::string> log;
  calls() {
    hooks().attend = [this](const std::string& key) { log.push_back("attend " + key); };
    hooks().heardChat = [this](const std::string& key, const std::string& id) {
      log.push_back("heard " + key + " " + id);
    };
  }
};

TEST(diskStore, listsIndexFilesThenFoldersThenFilesInNaturalOrder) {
  tempFolder top;
  for (auto n : {"index.html", "b", "a10", "a9"}) writeFile(top / n, "x");
  fs::create_directories(top / "A");
  diskStore s(top.str(), "k");
  auto rows = s.list("");
  ASSERT_TRUE(rows.has_value());
  EXPECT_THAT(namesOf(*rows), ElementsAre("index.html", "A", "a9", "a10", "b"));
}

TEST(diskStore, listsNamesEqualInNaturalOrderByTheirBytes) {
  tempFolder top;
  for (auto n : {"x7", "file", "x007", "File", "INDEX.md", "index.html", "photo 10.jpg", "photo 9.jpg"})
    writeFile(top / n, "");
  fs::create_directories(top / "index.d");
  diskStore s(top.str(), "k");
  EXPECT_THAT(namesOf(*s.list("")), ElementsAre("index.html", "INDEX.md", "index.d", "File", "file",
                                                "photo 9.jpg", "photo 10.jpg", "x007", "x7"));
}

TEST(diskStore, neverListsGitAtAnyDepth) {
  tempFolder top;
  writeFile(top / ".git/HEAD", "ref: refs/heads/main\n");
  writeFile(top / ".gitignore", "x\n");
  writeFile(top / "sub/.git", "gitdir: elsewhere\n");
  writeFile(top / "sub/deeper/.git/config", "");
  writeFile(top / "sub/deeper/f", "");
  diskStore s(top.str(), "k");
  EXPECT_THAT(namesOf(*s.list("")), ElementsAre("sub", ".gitignore"));
  EXPECT_THAT(namesOf(*s.list("sub")), ElementsAre("deeper"));
  EXPECT_THAT(namesOf(*s.list("sub/deeper")), ElementsAre("f"));
}

TEST(diskStore, fileRowsCarrySizeAndAStampThatFollowsTheModificationTime) {
  tempFolder top;
  writeFile(top / "f", "hello");
  fs::create_directories(top / "d");
  ::timespec times[2] = {{0, UTIME_OMIT}, {0x5f5e100, 0x1a2b}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (top / "f").c_str(), times, 0), 0);
  diskStore s(top.str(), "k");
  auto rows = s.list(".");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(toJSON((*rows)[0]), "{\"name\":\"d\",\"dir\":true,\"size\":0}\n");
  // 0x5f5e100 seconds and 0x1a2b nanoseconds, in nanoseconds, then the size 5.
  EXPECT_EQ((*rows)[1].id, "16345785d8a1a2b-5");
  EXPECT_EQ((*rows)[1].size, 5);

  ASSERT_TRUE(s.put("f", readerOf("HELLO")).has_value());
  auto again = s.list(".");
  EXPECT_EQ((*again)[1].size, 5);
  EXPECT_NE((*again)[1].id, (*rows)[1].id);
}

TEST(diskStore, readsWritesAndAnswersForMissingPaths) {
  tempFolder top;
  diskStore s(top.str(), "k");
  ASSERT_TRUE(s.put("a/b/c.md", readerOf("# c")).has_value());
  EXPECT_EQ(*s.read("a/b/c.md"), "# c");
  EXPECT_EQ(*s.read("a//./b/c.md"), "# c");
  EXPECT_TRUE(s.isFile("a/b/c.md"));
  EXPECT_FALSE(s.isFile("a/b"));
  EXPECT_FALSE(s.isFile("a/none"));
  EXPECT_FALSE(s.read("a/b").has_value());
  EXPECT_EQ(s.read("none").error(), noSuchPath());
  EXPECT_EQ(s.list("none").error(), noSuchPath());
  EXPECT_FALSE(s.list("a/b/c.md").has_value());
  EXPECT_EQ(s.drop("none").error(), noSuchPath());
  EXPECT_EQ(s.room(), -1);
  EXPECT_EQ(s.ref(), "HEAD");
  ASSERT_TRUE(s.mkdir("x/y").has_value());
  EXPECT_TRUE(fs::is_directory(top / "x/y"));
  ASSERT_TRUE(s.mkdir("x/y").has_value());
  ASSERT_TRUE(s.drop("a").has_value());
  EXPECT_FALSE(fs::exists(top / "a"));
  EXPECT_TRUE(leftovers(top.path).empty());
}

TEST(diskStore, neverDropsThePlaceItself) {
  tempFolder top;
  writeFile(top / "keep.md", "x");
  diskStore s(top.str(), "k");
  for (auto path : {"", ".", "./", "a/.."}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(s.drop(path).has_value());
  }
  EXPECT_TRUE(fs::exists(top / "keep.md"));
}

TEST(diskStore, refusesPathsThatLeaveThePlace) {
  tempFolder top;
  writeFile(top / "secret", "outside");
  writeFile(top / "in/f", "inside");
  fs::create_symlink(top / "secret", top / "in/link");
  fs::create_symlink(top.str(), top / "in/up");
  diskStore s(top / "in", "k");
  for (auto path : {"../secret", "link", "up/secret", "a/../../secret"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(s.read(path).has_value());
    EXPECT_FALSE(s.isFile(path));
    EXPECT_FALSE(s.put(std::string(path) + "/x", readerOf("x")).has_value());
  }
  EXPECT_FALSE(s.list("up").has_value());
  EXPECT_FALSE(s.shift("f", "up/f").has_value());
  EXPECT_FALSE(s.mkdir("up/made").has_value());
  ASSERT_TRUE(s.drop("up").has_value());
  EXPECT_EQ(readFile(top / "secret"), "outside");
  EXPECT_TRUE(fs::exists(top / "in/f"));
  EXPECT_FALSE(fs::exists(top / "made"));
}

TEST(diskStore, movesWithinThePlaceAndRefusesMovesIntoOrOutOfChats) {
  tempFolder top;
  gitIn(top.str(), {"init", "-q"});
  writeFile(top / "notes.md", "n");
  calls seen;
  diskStore s(top.str(), "k");
  for (auto [from, to] : {std::pair{"notes.md", ".vasp/chats/x/notes.md"}, {"notes.md", ".vasp/chats"},
                          {".vasp/chats/x/m.json", "m.json"}}) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    auto moved = s.shift(from, to);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), noSuchPath());
  }
  EXPECT_EQ(readFile(top / "notes.md"), "n");
  EXPECT_FALSE(fs::exists(top / ".git/chats/x"));
  EXPECT_TRUE(seen.log.empty());

  ASSERT_TRUE(s.shift("notes.md", "new/deep/notes.md").has_value());
  EXPECT_EQ(readFile(top / "new/deep/notes.md"), "n");
  EXPECT_FALSE(fs::exists(top / "notes.md"));
  EXPECT_THAT(seen.log, ElementsAre("attend k"));
}

TEST(diskStore, chatPathsLiveInTheCommonGitFolder) {
  tempFolder top;
  std::string repo = top / "repo", tree = top / "tree";
  gitIn(top.str(), {"init", "-q", repo});
  writeFile(repo + "/f", "x");
  gitIn(repo, {"add", "f"});
  gitIn(repo, {"commit", "-qm", "f"});
  gitIn(repo, {"worktree", "add", "-q", tree});
  calls seen;
  diskStore main(repo, "main"), linked(tree, "linked");
  ASSERT_TRUE(main.put(".vasp/chats/c1/0001.json", readerOf("{}")).has_value());
  EXPECT_EQ(readFile(repo + "/.git/chats/c1/0001.json"), "{}");
  EXPECT_FALSE(fs::exists(repo + "/.vasp"));
  // A linked worktree shares its repository's chats.
  EXPECT_EQ(*linked.read(".vasp/chats/c1/0001.json"), "{}");
  EXPECT_THAT(namesOf(*linked.list(".vasp/chats")), ElementsAre("c1"));
  EXPECT_EQ(*linked.at(".vasp/chats/c1"), gitHome(tree) + "/chats/c1");
  ASSERT_TRUE(linked.drop(".vasp/chats/c1/0001.json").has_value());
  EXPECT_FALSE(fs::exists(repo + "/.git/chats/c1/0001.json"));
  EXPECT_THAT(seen.log, ElementsAre("heard main c1", "heard linked c1"));
  EXPECT_TRUE(leftovers(repo + "/.git").empty());
}

TEST(diskStore, chatWritesGoThroughTheChatLayer) {
  tempFolder top;
  gitIn(top.str(), {"init", "-q"});
  calls seen;
  std::string merged;
  hooks().mergeChatMeta = [&](const std::string& chats, const std::string& id, std::string_view body) -> result<> {
    merged = chats + " " + id + " " + std::string(body);
    return {};
  };
  hooks().landChat = [&](const std::string&, const std::string& id) -> result<> {
    if (id == "closed") return fail("chat is closed");
    return {};
  };
  diskStore s(top.str(), "k");
  ASSERT_TRUE(s.put(".vasp/chats/c1/chat.json", readerOf(R"({"title":"t"})")).has_value());
  EXPECT_EQ(merged, top / ".git/chats c1 {\"title\":\"t\"}");
  EXPECT_FALSE(fs::exists(top / ".git/chats/c1/chat.json"));

  auto refused = s.put(".vasp/chats/closed/0001.json", readerOf("{}"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "chat is closed");

  ASSERT_TRUE(s.put("plain.md", readerOf("x")).has_value());
  EXPECT_THAT(seen.log, ElementsAre("heard k c1", "attend k"));
}

TEST(diskStore, withoutAChatLayerChatFilesAreStoredAsTheyCame) {
  tempFolder top;
  gitIn(top.str(), {"init", "-q"});
  freshHooks fresh;
  diskStore s(top.str(), "k");
  ASSERT_TRUE(s.put(".vasp/chats/c1/chat.json", readerOf("{}")).has_value());
  EXPECT_EQ(readFile(top / ".git/chats/c1/chat.json"), "{}");
}

TEST(diskStore, failedChangesTellNobody) {
  tempFolder top;
  writeFile(top / "file", "x");
  calls seen;
  diskStore s(top.str(), "k");
  EXPECT_FALSE(s.put("file/under", readerOf("x")).has_value());
  EXPECT_FALSE(s.drop("none").has_value());
  EXPECT_FALSE(s.shift("none", "other").has_value());
  EXPECT_FALSE(s.mkdir("file/sub").has_value());
  EXPECT_TRUE(seen.log.empty());
  ASSERT_TRUE(s.mkdir("d").has_value());
  ASSERT_TRUE(s.drop("d").has_value());
  EXPECT_THAT(seen.log, ElementsAre("attend k", "attend k"));
}

}  // namespace
}  // namespace vasp
