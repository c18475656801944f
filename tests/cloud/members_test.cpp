// Levels from member lists, sharing through ".vasp/members", requests to join, and invitations.
#include "cloud/members.h"

#include <gmock/gmock.h>

#include "cloud_fixture.h"

namespace vasp {
namespace {

// Every test starts with the accounts ann, ben, cat and dan, and with ann's repository site.
struct members : cloudTest {
  void SetUp() override {
    cloudTest::SetUp();
    for (auto n : {"ann", "ben", "cat", "dan"}) account(n);
    repo("ann", "site");
  }
  // put and del go through the place layer at .vasp/members/<name>. The body is a level with
  // optional words, and the address defaults to ann/site.
  answer put(const std::string& caller, const std::string& name, const std::string& body, const std::string& address = "ann/site") {
    return askPlace(address, caller, "PUT", ".vasp/members/" + name, body);
  }
  answer del(const std::string& caller, const std::string& name, const std::string& address = "ann/site") {
    return askPlace(address, caller, "DELETE", ".vasp/members/" + name);
  }
};

TEST_F(members, rolesComeFromTheRepositoryAndAccountLists) {
  // Each case gives the account list, the repository list, the user and the expected role. A
  // "*:view" line gives "see" even to the anonymous empty user, unless words follow it. The higher
  // level of the two lists wins, the account's owner is always "own", and "ask" or an unknown
  // level gives no role.
  struct {
    std::vector<std::string> account, repo;
    std::string user, role;
  } cases[] = {
      {{}, {}, "ann", "own"},
      {{}, {}, "ben", ""},
      {{}, {}, "", ""},
      {{}, {"*:view"}, "", "see"},
      {{}, {"*:view"}, "ben", "see"},
      {{}, {"*:view secret words"}, "", ""},
      {{}, {"ben:view"}, "ben", "view"},
      {{}, {"ben"}, "ben", "edit"},  // a line without a level is an editor
      {{"ben:edit"}, {"ben:view"}, "ben", "edit"},
      {{"ben:view"}, {"ben:own"}, "ben", "own"},
      {{}, {"ben:ask"}, "ben", ""},
      {{}, {"*:view", "ben:ask"}, "ben", "see"},
      {{}, {"ben:boss"}, "ben", ""},
      {{}, {"ann:see"}, "ann", "own"},
      {{}, {"ben:view", "bad name:edit", "cat:\x01own"}, "ben", "view"},  // broken lines are skipped
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.user + " " + testing::PrintToString(c.account) + testing::PrintToString(c.repo));
    // Both files are rewritten for each case so that no line survives from the previous one. The
    // account list is the one with an empty repository name.
    ASSERT_TRUE(writeLines(membersFile({"ann", ""}), c.account));
    ASSERT_TRUE(writeLines(membersFile({"ann", "site"}), c.repo));
    EXPECT_EQ(roleAt({"ann", "site"}, c.user), c.role);
    EXPECT_EQ(roleAt({"ann", "site@dev"}, c.user), c.role);  // branches share the list
  }
}

TEST_F(members, anAccountMemberEditsEveryRepositoryIncludingLaterOnes) {
  member({"ann", ""}, "ben:edit");
  repo("ann", "later");
  EXPECT_EQ(roleAt({"ann", "later"}, "ben"), "edit");
  // shareText marks a membership inherited from the account list with "via".
  EXPECT_THAT(shareText({"ann", "later"}, "ann"), testing::HasSubstr("ben edit via\n"));
  EXPECT_TRUE(mayIn({"ann", "site"}, "ben", "notes.md", editLevel));
}

TEST_F(members, viewersWriteChatsButNotFiles) {
  member({"ann", "site"}, "ben:view");
  // Chat files under .vasp/chats pass the edit check for a viewer, while ordinary files do not.
  EXPECT_TRUE(mayIn({"ann", "site"}, "ben", ".vasp/chats/c1/m.json", editLevel));
  EXPECT_FALSE(mayIn({"ann", "site"}, "ben", "notes.md", editLevel));
  // A refused write answers 404, the same as for a stranger.
  EXPECT_EQ(askPlace("ann/site", "ben", "PUT", "notes.md", "x").code, 404);
}

TEST_F(members, sharingRaisesMembersAndNeverGrantsMoreThanTheSharerHas) {
  EXPECT_EQ(put("ann", "ben", "edit").code, 204);
  EXPECT_EQ(levelOf({"ann", "site"}, "ben"), "edit");
  EXPECT_EQ(put("ann", "ben", "view").code, 204);  // a share never lowers
  EXPECT_EQ(levelOf({"ann", "site"}, "ben"), "edit");
  // Ben only edits, so he cannot grant own and gets 403 "not yours". He can still grant view, as
  // the next line shows.
  auto notYours = put("ben", "cat", "own");
  EXPECT_EQ(notYours.code, 403);
  EXPECT_EQ(notYours.body, "not yours\n");
  EXPECT_EQ(put("ben", "cat", "view").code, 204);
  EXPECT_EQ(put("ben", "*", "view").code, 404);  // only an owner opens a folder to everyone
  // A name with no account and no address form is refused with its own message.
  EXPECT_EQ(put("ann", "nobody", "view").body, "no such name\n");
  EXPECT_EQ(put("ann", "ann", "view").code, 204);
  EXPECT_EQ(put("cat", "dan", "view").code, 404);  // a viewer manages nobody
  // An editor cannot remove an owner, but can remove a member at or below his own level, here cat.
  EXPECT_EQ(del("ben", "ann").code, 403);
  EXPECT_EQ(del("ben", "cat").code, 204);
  EXPECT_EQ(levelOf({"ann", "site"}, "cat"), "");
  // Words after the level are stored on the "*" line and come back verbatim from levelOf.
  EXPECT_EQ(put("ann", "*", "view open sesame").code, 204);
  EXPECT_EQ(levelOf({"ann", "site"}, "*"), "view open sesame");
  EXPECT_EQ(put("ann", "*", "view a\nben:own").code, 204);  // a word never becomes a line of its own
  EXPECT_EQ(levelOf({"ann", "site"}, "*"), "view a ben:own");
  EXPECT_EQ(levelOf({"ann", "site"}, "ben"), "edit");
  // "@ann" addresses the account itself. Words are refused there because they may only open a
  // single repository.
  EXPECT_EQ(put("ann", "*", "view", "@ann").body, "a word opens one folder\n");
}

TEST_F(members, memberTextShowsWordsOnlyToEditors) {
  member({"ann", "site"}, "*:view magic");
  member({"ann", "site"}, "ben:edit");
  member({"ann", "site"}, "cat:own");
  member({"ann", ""}, "dan:view");
  auto owner = askPlace("ann/site", "ann", "GET", ".vasp/members");
  // For the owner, owners are listed first, then the "*" line with its words, then the other
  // members, then the account-list members marked "via".
  EXPECT_EQ(owner.body, "ann own\ncat own\n* view magic\nben edit\ndan view via\n");
  EXPECT_EQ(owner.head.get("Content-Type"), "text/plain; charset=utf-8");
  // Dan reaches the repository only through the account list. He sees "* view" without the words
  // and does not see his own "via" line.
  EXPECT_EQ(askPlace("ann/site", "dan", "GET", ".vasp/members").body, "ann own\ncat own\n* view\nben edit\n");
}

TEST_F(members, someoneWhoOnlySeesMayAskInAndTakeItBack) {
  member({"ann", "site"}, "*:view");
  std::vector<std::string> asked;
  // The hook records who asked, in place of mailing the doorkeepers. It captures a local vector,
  // so it is reset before the test ends.
  cloudHook().sendAsk = [&](std::string_view user, const repoLoc&) { asked.emplace_back(user); };
  // An empty body for one's own name records an "ask". Repeating it keeps the ask and does not
  // fire the hook again.
  EXPECT_EQ(put("ben", "ben", "").code, 204);
  EXPECT_EQ(put("ben", "ben", "").code, 204);
  EXPECT_EQ(levelOf({"ann", "site"}, "ben"), "ask");
  // A caller may ask only for themselves. Asking for cat answers 404.
  EXPECT_EQ(put("ben", "cat", "").code, 404);
  EXPECT_EQ(del("ben", "ben").code, 204);
  EXPECT_EQ(levelOf({"ann", "site"}, "ben"), "");
  EXPECT_THAT(asked, testing::ElementsAre("ben"));  // the doorkeepers are mailed once
  cloudHook().sendAsk = nullptr;
}

TEST_F(members, anInvitationBecomesAMembershipWhenTheAddressSignsUp) {
  // An address without an account becomes an invitation stored under its lowercased form.
  EXPECT_EQ(put("ann", "New.Person@Example.com", "view").code, 204);
  ASSERT_EQ(invitesFor("new.person@example.com").size(), 1u);
  EXPECT_THAT(shareText({"ann", "site"}, "ann"), testing::HasSubstr("new.person@example.com view\n"));
  // A malformed address answers 400 rather than 404.
  EXPECT_EQ(put("ann", "bad address@x", "view").code, 400);
  // Signing up with the invited address turns the invitation into a membership and removes the
  // invitation.
  ASSERT_TRUE(createAccount("newbie", "new.person@example.com"));
  EXPECT_EQ(roleAt({"ann", "site"}, "newbie"), "view");
  EXPECT_TRUE(invitesFor("new.person@example.com").empty());
  EXPECT_EQ(put("ann", "BEN@example.com", "edit").code, 204);  // an address with an account shares with it
  EXPECT_EQ(levelOf({"ann", "site"}, "ben"), "edit");
}

TEST_F(members, inviteKeysNeverLeaveTheInvitationFolder) {
  // The key is lowercased and every '/' becomes '_', so it is one name with no separator. A bare
  // ".." gets a leading '_' so it can never mean the parent folder.
  EXPECT_EQ(inviteKey("A/../b@x.org"), "a_.._b@x.org");
  EXPECT_EQ(inviteKey(".."), "_..");
  // An address without '@' is refused before anything is written.
  EXPECT_FALSE(addInviteTo("no-at-sign", {"ann", "site"}, "view"));
}

TEST_F(members, doorkeepersAreTheEditors) {
  member({"ann", "site"}, "ben:edit");
  member({"ann", "site"}, "cat:view");
  member({"ann", ""}, "dan:own");
  // Doorkeepers are owners and editors from both lists, in the order ann, ben, dan. Cat only views
  // and is left out.
  EXPECT_THAT(doorkeepers({"ann", "site"}), testing::ElementsAre("ann", "ben", "dan"));
}

}  // namespace
}  // namespace vasp
