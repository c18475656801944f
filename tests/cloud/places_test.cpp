// The cloud's places through servePlace: what strangers are told, account and explore shelves, branch
// switches, history reads, planting, and the chat lists.
#include "cloud/places.h"

#include <gmock/gmock.h>
#include <openssl/sha.h>

#include <thread>

#include "cloud/repo_chats.h"
#include "cloud/repo_store.h"
#include "cloud_fixture.h"
#include "live/chats.h"
#include "live/events.h"

namespace vasp {
namespace {

// secret holds the identity that repo() returned for ann/secret. Many requests address the
// repository by that identity.
struct places : cloudTest {
  std::string secret;
  void SetUp() override {
    cloudTest::SetUp();
    // The last account is the one an anonymous "@" resolves to, as tested below.
    for (auto n : {"ann", "ben", "cat", "quorbel"}) account(n);
    secret = repo("ann", "secret");
    repo("ann", "open");
    // "open" is public to every viewer, while "secret" is private and gets a dev branch folder.
    member({"ann", "open"}, "*:view");
    ASSERT_TRUE(addBranch({"ann", "secret@dev"}));
  }
};

TEST_F(places, aStrangerIsToldNothingWhateverTheAddressForm) {
  // Whether the repository exists or not, placeFor gives a stranger nothing, so existence is never
  // revealed.
  EXPECT_FALSE(placeFor("ann/secret", "ben"));
  EXPECT_FALSE(placeFor("@ann/secret@dev", "ben"));
  EXPECT_FALSE(placeFor("ann/none", "ben"));
  // The same holds for lookups by identity, with the "me" key, with no user, or with a key that
  // matches no word.
  EXPECT_FALSE(repoPlaceFor(secret, "ben", "me"));
  EXPECT_FALSE(repoPlaceFor(secret + "@dev", "", "me"));
  EXPECT_FALSE(repoPlaceFor(secret, "", "a~bm90IHRoZSB3b3Jk"));
  // Every address form, method and special path below must answer exactly like a missing page.
  struct {
    std::string address, method, path;
  } cases[] = {
      {"@ann", "GET", "secret/notes.md"},       {"@ann", "GET", "secret@dev/notes.md"},
      {"@ann", "GET", "secret/"},               {"@ann", "GET", "secret/.vasp/members"},
      {"@ann", "GET", "secret/.vasp/chats"},    {"@ann", "GET", "secret/notes.md@log"},
      {"@ann", "GET", "secret/notes.md@head"},  {"@ann", "PUT", "secret/x.md"},
      {"@ann", "DELETE", "secret"},             {"@ann", "MOVE", "secret"},
      {"@ann", "PUT", "secret/.vasp/members/ben"}, {"@ann", "GET", "none/notes.md"},
      {"@ann", "PUT", "secret/.vasp/branch"},   {"@ann", "PUT", "new/"},
      {"@ann", "PUT", ".vasp/members/ben"},     {"@ann", "PUT", ".name"},
      {"/explore", "GET", "ann/secret/notes.md"}, {"/explore", "GET", "ann/secret/.vasp/members"},
      {"/explore", "PUT", "ann/open/notes.md"}, {"/explore", "GET", "@ann/secret/notes.md"},
      {"@ann", "GET", "@ann/secret/notes.md"},  {"@ann", "GET", "explore/ann/secret/"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.method + " " + c.path);
    // MOVE carries the target name in its body, and the other methods carry the body "x".
    auto a = askPlace(c.address, "ben", c.method, c.path, c.method == "MOVE" ? "taken" : "x");
    EXPECT_EQ(a.code, 404);
    EXPECT_EQ(a.body, "404 page not found\n");
  }
  // Beyond the answers, none of the PUT, DELETE or MOVE attempts changed anything on disk.
  EXPECT_TRUE(repoExists({"ann", "secret"}));
  EXPECT_FALSE(fs::exists(repoDir({"ann", "secret"}) + "/x.md"));
}

TEST_F(places, aFolderWordOpensOneRepositoryForReadingOnly) {
  // A "*" line with words grants its level only to a caller who presents the key derived from
  // those words.
  member({"ann", "secret"}, "*:view open sesame");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  std::string word = "open sesame";
  // The key is "k~" followed by the URL-safe base64 of the SHA-256 of the words, without padding.
  // The 32 bytes give 10 full groups of three bytes (40 characters) plus 3 characters for the last
  // two bytes, 43 in all.
  SHA256(reinterpret_cast<const unsigned char*>(word.data()), word.size(), digest);
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string b64;
  for (size_t i = 0; i < 30; i += 3) {
    uint32_t v = (digest[i] << 16) | (digest[i + 1] << 8) | digest[i + 2];
    for (int s = 18; s >= 0; s -= 6) b64 += abc[(v >> s) & 63];
  }
  // The last two bytes are shifted as if a zero byte followed them, and only three of the four
  // sextets are used.
  uint32_t v = (digest[30] << 16) | (digest[31] << 8);
  b64 += abc[(v >> 18) & 63];
  b64 += abc[(v >> 12) & 63];
  b64 += abc[(v >> 6) & 63];
  std::string key = "k~" + b64;

  // The same key with its first character dropped is refused.
  EXPECT_FALSE(repoPlaceFor(secret, "", "k~" + b64.substr(1)));
  auto p = repoPlaceFor(secret, "", key);
  ASSERT_TRUE(p);
  auto serve = [&](const std::string& method, const std::string& path) {
    // serve builds a request to the key's file URL and also puts the key into the request values
    // before handing it to servePlace.
    return ask(method, "/api/repo/" + secret + "/file/" + key + "/" + path, "x", [&](response& w, request& r) {
      r.values["key"] = key;
      servePlace(w, r, *p, path);
    });
  };
  EXPECT_EQ(serve("GET", "notes.md").body, "hello\n");
  // The key grants reading only. Writes and the chat list both answer 404.
  EXPECT_EQ(serve("PUT", "notes.md").code, 404);
  EXPECT_EQ(serve("GET", ".vasp/chats").code, 404);
  // The refused PUT left the file as it was.
  EXPECT_EQ(readFile(repoDir({"ann", "secret"}) + "/notes.md"), "hello\n");
}

TEST_F(places, anAccountListingShowsWhatTheCallerMaySeeAndTheOwnerMore) {
  repo("cat", "shared");
  member({"cat", "shared"}, "ann:view");
  auto mine = askPlace("@ann", "ann", "GET", "", "", {{"Accept", "application/json"}});
  ASSERT_EQ(mine.code, 200) << mine.body;
  EXPECT_THAT(mine.body, testing::HasSubstr("\"name\":\"secret\""));
  // Only the owner's listing carries the explore shelf, a shelf for each account that shares with
  // her (here @cat), URLs by repository identity, and her own "me" record with her email.
  EXPECT_THAT(mine.body, testing::HasSubstr("\"name\":\"explore\",\"key\":\"/explore\""));
  EXPECT_THAT(mine.body, testing::HasSubstr("\"name\":\"@cat\",\"key\":\"@cat\""));
  EXPECT_THAT(mine.body, testing::HasSubstr("\"shared\":[\"cat\"]"));
  EXPECT_THAT(mine.body, testing::HasSubstr("\"url\":\"/api/repo/" + secret + "/file/me\""));
  EXPECT_THAT(mine.body, testing::HasSubstr("\"url\":\"/api/users/cat/file/me\""));
  EXPECT_THAT(mine.body, testing::HasSubstr("\"me\":{\"email\":\"ann@example.com\""));
  // Ben's view of ann's account lists only what is public to him.
  auto theirs = askPlace("@ann", "ben", "GET", "", "", {{"Accept", "application/json"}});
  EXPECT_THAT(theirs.body, testing::HasSubstr("\"name\":\"open\""));
  EXPECT_THAT(theirs.body, testing::Not(testing::HasSubstr("secret")));
  EXPECT_THAT(theirs.body, testing::Not(testing::HasSubstr("explore")));
  EXPECT_THAT(theirs.body, testing::Not(testing::HasSubstr("\"me\"")));
  // The anonymous explore shelf lists public repositories only.
  auto all = askPlace("/explore", "", "GET", "", "", {{"Accept", "application/json"}});
  EXPECT_THAT(all.body, testing::HasSubstr("\"name\":\"open\""));
  EXPECT_THAT(all.body, testing::Not(testing::HasSubstr("secret")));
}

TEST_F(places, anOwnerMakesRenamesAndDeletesRepositoriesThroughTheAccount) {
  // A PUT with a trailing slash on the account creates a repository. A non-owner gets 404.
  EXPECT_LT(askPlace("@ann", "ann", "PUT", "fresh/").code, 300);
  EXPECT_TRUE(repoExists({"ann", "fresh"}));
  EXPECT_EQ(askPlace("@ann", "ben", "PUT", "other/").code, 404);
  // MOVE renames the repository to the name given in the body.
  auto moved = askPlace("@ann", "ann", "MOVE", "fresh", "renamed");
  EXPECT_LT(moved.code, 300) << moved.body;
  EXPECT_TRUE(repoExists({"ann", "renamed"}));
  // Moving a file from one repository into another is refused with 409, and the source file stays
  // where it was.
  auto between = askPlace("@ann", "ann", "MOVE", "open/notes.md", "secret/notes.md");
  EXPECT_EQ(between.code, 409);
  EXPECT_TRUE(fs::exists(repoDir({"ann", "open"}) + "/notes.md"));
  EXPECT_LT(askPlace("@ann", "ann", "DELETE", "renamed").code, 300);
  EXPECT_FALSE(repoExists({"ann", "renamed"}));
  // A path inside a repository writes into that repository's folder.
  EXPECT_LT(askPlace("@ann", "ann", "PUT", "secret/inside.md", "text").code, 300);
  EXPECT_EQ(readFile(repoDir({"ann", "secret"}) + "/inside.md"), "text");
}

TEST_F(places, theBranchFileSwitchesAndHistoryReadsAnswer) {
  // The branch file reads as the head branch name followed by a newline.
  EXPECT_EQ(askPlace("ann/secret", "ann", "GET", ".vasp/branch").body, "main\n");
  auto listed = askPlace("ann/secret", "ann", "GET", ".vasp/", "", {{"Accept", "application/json"}});
  EXPECT_THAT(listed.body, testing::HasSubstr("\"name\":\"members\""));
  auto card = askPlace("ann/secret", "ann", "GET", "", "", {{"Accept", "application/json"}});
  // The repository card lists each branch with its "owner/name@branch" key.
  EXPECT_THAT(card.body, testing::HasSubstr("\"branches\":[{\"name\":\"main\",\"key\":\"ann/secret@main\""));
  EXPECT_THAT(card.body, testing::HasSubstr("{\"name\":\"dev\",\"key\":\"ann/secret@dev\""));
  EXPECT_THAT(askPlace("ann/secret", "ann", "GET", "notes.md@log").body, testing::HasSubstr("\"subject\":\"first\""));
  writeFile(repoDir({"ann", "secret"}) + "/notes.md", "changed\n");
  // "@head" reads the committed version, not the changed working file.
  EXPECT_EQ(askPlace("ann/secret", "ann", "GET", "notes.md@head").body, "hello\n");
  // Writing a branch name to the branch file switches the head, as headBranch confirms.
  EXPECT_LT(askPlace("ann/secret", "ann", "PUT", ".vasp/branch", "dev").code, 300);
  EXPECT_EQ(headBranch({"ann", "secret"}), "dev");
  EXPECT_EQ(askPlace("ann/secret", "ann", "GET", ".vasp/branch").body, "dev\n");
}

TEST_F(places, plantingCopiesOnlyWhatTheCallerMaySee) {
  repo("cat", "hidden");
  // Planting is a PUT of a new name with the source address as its body. It copies the files but
  // gives the copy a new identity.
  EXPECT_LT(askPlace("@ben", "ben", "PUT", "copy/", "ann/open").code, 300);
  EXPECT_EQ(readFile(repoDir({"ben", "copy"}) + "/notes.md"), "hello\n");
  EXPECT_NE(idByLoc("ben", "copy"), idByLoc("ann", "open"));
  // A source the caller cannot see and a name already taken both answer 404, and nothing is
  // created.
  EXPECT_EQ(askPlace("@ben", "ben", "PUT", "copy2/", "cat/hidden").code, 404);
  EXPECT_EQ(askPlace("@ben", "ben", "PUT", "copy/", "ann/open").code, 404);
  EXPECT_FALSE(repoExists({"ben", "copy2"}));
}

TEST_F(places, theShowcaseAccountAnswersAnAnonymousAt) {
  // An anonymous "@" resolves to the showcase account, and a signed-in "@" resolves to the
  // caller's own account.
  auto p = placeFor("@", "");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->stream(), "@quorbel");
  EXPECT_EQ(placeFor("@", "ann")->stream(), "@ann");
  // An account URL is /api/users/<name>/file/<key>. A repository URL is
  // /api/repo/<id>[@branch]/file/<key>. An unknown address gives an empty string.
  EXPECT_EQ(placeURL("@ann", "me"), "/api/users/ann/file/me");
  EXPECT_EQ(placeURL("ann/secret@dev", "me"), "/api/repo/" + secret + "@dev/file/me");
  EXPECT_EQ(placeURL("ann/none", "me"), "");
}

TEST_F(places, chatListsCarryMembersAndAChangeIsHeardOnEveryPlaceOfTheRepository) {
  member({"ann", "secret"}, "ben:view");
  // A viewer may create a chat by writing its chat.json.
  EXPECT_LT(askPlace("ann/secret", "ben", "PUT", ".vasp/chats/c1/chat.json", "{\"state\":\"open\"}").code, 300);
  auto list = askPlace("ann/secret", "ben", "GET", ".vasp/chats");
  // Each listed chat names its home branch key and the repository's members.
  EXPECT_THAT(list.body, testing::HasSubstr("\"home\":\"ann/secret@main\",\"members\":[\"ann\",\"ben\"]"));
  EXPECT_EQ(repoChatList({"ann", "secret"}).size(), 1u);
  // The account's chat list gathers chats from its repositories, but only those the caller may
  // see, so cat sees no c1.
  auto account = askPlace("@ann", "ann", "GET", ".vasp/chats");
  EXPECT_THAT(account.body, testing::HasSubstr("\"id\":\"c1\""));
  EXPECT_THAT(askPlace("@ann", "cat", "GET", ".vasp/chats").body, testing::Not(testing::HasSubstr("c1")));

  // The change is logged on the repository's stream, on its dev branch stream and on the account
  // stream.
  for (std::string stream : {secret, secret + "@dev", std::string("@ann")}) {
    SCOPED_TRACE(stream);
    bool heard = false;
    for (auto& e : logSince(stream, 0).events) heard = heard || e.msg.find("\"chat\":\"c1\"") != std::string::npos;
    EXPECT_TRUE(heard);
  }
}

TEST_F(places, caughtUpRecordsRiseToThePersonsLastMessage) {
  std::string chats = chatsDir({"ann", "secret"});
  // The chat's metadata is written directly, with state open and created time 1.
  ASSERT_TRUE(writeChatMeta(chats, "c1", [] {
    chatMeta m;
    m.state = "open";
    m.created = 1;
    return m;
  }()));
  // Message files are named by a 13-digit zero-padded timestamp and an id. Here ann's user message
  // is at 5 and the bot's agent message at 9.
  ASSERT_TRUE(keepFile(chats + "/c1/0000000000005-a.json", "{\"id\":\"a\",\"author\":\"ann\",\"role\":\"user\",\"text\":\"hi\",\"ts\":5}"));
  ASSERT_TRUE(keepFile(chats + "/c1/0000000000009-b.json", "{\"id\":\"b\",\"author\":\"bot\",\"role\":\"agent\",\"text\":\"yo\",\"ts\":9}"));
  // The record for c1 becomes 5, not 9.
  caughtUp({"ann", "secret"}, "ben");
  std::string woke = repoPath({"ann", "secret"}) + "/woke/ben.json";
  EXPECT_EQ(readFile(woke), "{\"c1\":5}\n");
  // The record is raised by hand to 7. The next caughtUp keeps 7, so the record never goes back
  // down.
  ASSERT_TRUE(editWoke({"ann", "secret"}, "ben", [](boost::json::object& o) {
    o["c1"] = 7;
    return true;
  }));
  caughtUp({"ann", "secret"}, "ben");
  EXPECT_EQ(readFile(woke), "{\"c1\":7}\n");
  // A user name holding a path is refused.
  EXPECT_FALSE(editWoke({"ann", "secret"}, "../x", [](boost::json::object&) { return true; }));
}

TEST_F(places, openingTheStreamMarksASignedInCallerCaughtUp) {
  std::string chats = chatsDir({"ann", "secret"});
  ASSERT_TRUE(writeChatMeta(chats, "c1", [] {
    chatMeta m;
    m.state = "open";
    m.created = 1;
    return m;
  }()));
  ASSERT_TRUE(keepFile(chats + "/c1/0000000000005-a.json", "{\"id\":\"a\",\"author\":\"ann\",\"role\":\"user\",\"text\":\"hi\",\"ts\":5}"));
  auto p = placeFor("ann/secret", "ann");
  ASSERT_TRUE(p);
  // Asking for an event stream makes servePlace start streaming. The caught-up record appears
  // asynchronously, so the test polls for up to 500 × 10 ms.
  auto r = record("GET", "/api/repo/" + secret + "/file/me/");
  r.req.head.set("Accept", "text/event-stream");
  servePlace(*r.res, r.req, *p, "");
  std::string woke = repoPath({"ann", "secret"}) + "/woke/ann.json";
  for (int i = 0; i < 500 && !fs::exists(woke); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile(woke), "{\"c1\":5}\n");
  // Leaving ends the stream this test opened.
  r.rec->leave();
}

}  // namespace
}  // namespace vasp
