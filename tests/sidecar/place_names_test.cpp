// What names a write may make and where a move may go, against the real server: only paths inside the
// place, no backslash in a new name or in a zip entry, and no credentials on the folder's card.
#include <archive.h>
#include <archive_entry.h>

#include <set>

#include "tests/sidecar/place_fixture.h"

using namespace place;

namespace {

std::set<std::string> zipNames(const std::string& data) {
  std::set<std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, data.data(), data.size()), ARCHIVE_OK);
  archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) out.insert(archive_entry_pathname(e));
  archive_read_free(a);
  return out;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

TEST(PlaceNames, movesStayInsideAndBackslashesAreNeverMade) {
  folder f({{"a.txt", "a\n"}});
  std::string origin = "http://127.0.0.1:" + std::to_string(shared().port);
  for (std::string dest : std::vector<std::string>{"/home/ann/moved.txt", origin + f.at + "/moved.txt", f.at + "/moved.txt",
                           "vasp://ann/notes/moved.txt", "@bob/notes/moved.txt", "C:\\Users\\moved.txt",
                           "..\\moved.txt"}) {
    SCOPED_TRACE(dest);
    auto a = f.go(h1, "MOVE", "/a.txt", "", dest);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "bad destination\n");
  }
  for (std::string path : {"/..%5Cx.txt", "/a%5Cb.txt", "/sub/c%5C/"}) {
    SCOPED_TRACE(path);
    auto a = f.go(h1, "PUT", path, "", std::string(path.ends_with("/") ? "" : "x"));
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "bad path\n");
  }
  EXPECT_EQ(namesIn(f.dir), (std::set<std::string>{".git", "a.txt"}));
  EXPECT_EQ(f.go(h1, "MOVE", "/a.txt", "", "in/moved.txt").status, 204);
  EXPECT_EQ(slurp(f.dir / "in/moved.txt"), "a\n");

  // Names made behind the app's back are zipped with the backslash written out, and may be renamed.
  spill(f.dir / "..\\..\\evil.txt", "e");
  auto zip = f.go(h1, "GET", "/?zip");
  ASSERT_EQ(zip.status, 200);
  EXPECT_EQ(zipNames(zip.body), (std::set<std::string>{"..%5C..%5Cevil.txt", "in/moved.txt"}));
  EXPECT_EQ(f.go(h1, "MOVE", "/..%5C..%5Cevil.txt", "", "evil.txt").status, 204);
  EXPECT_EQ(slurp(f.dir / "evil.txt"), "e");
}

TEST(PlaceNames, theCardShowsRemotesWithoutCredentials) {
  folder f({{"a.txt", "a\n"}});
  sh(f.dir, "git remote add origin https://ann:ghp_TOKEN@forge.example/ann/notes.git && "
            "git config branch.main.remote origin && git config branch.main.merge refs/heads/main && "
            "git update-ref refs/remotes/origin/main HEAD");
  auto card = f.go(h1, "GET", "/", "Accept: application/json");
  ASSERT_EQ(card.status, 200);
  EXPECT_EQ(card.body.find("TOKEN"), std::string::npos) << card.body;
  EXPECT_NE(card.body.find("\"home\":\"https://forge.example/ann/notes.git\""), std::string::npos) << card.body;
}

}  // namespace

namespace {

TEST(PlaceChats, aMessageLandsOnlyInAChatThatExists) {
  folder f({{"a.txt", "a\n"}});
  std::string message = R"({"id":"m1","role":"assistant","text":"hi","ts":1718000000000})";
  auto lost = f.go(h1, "PUT", "/.vasp/chats/nosuch/1718000000000-m1.json", "", message);
  EXPECT_EQ(lost.status, 404);
  EXPECT_FALSE(fs::exists(f.dir / ".git/chats/nosuch"));

  EXPECT_EQ(f.go(h1, "PUT", "/.vasp/chats/c1/chat.json", "", std::string(R"({"state":"open"})")).status, 204);
  EXPECT_EQ(f.go(h1, "PUT", "/.vasp/chats/c1/1718000000000-m1.json", "", message).status, 204);
  auto list = f.go(h1, "GET", "/.vasp/chats/", "Accept: application/json");
  EXPECT_NE(list.body.find("\"number\":1"), std::string::npos) << list.body;
}

}  // namespace
