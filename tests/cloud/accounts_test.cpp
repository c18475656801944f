// Accounts: names and addresses, storage limits on writes, avatars, and deleting an account.
#include "cloud/accounts.h"

#include <gmock/gmock.h>

#include "cloud/activity.h"
#include "cloud_fixture.h"

namespace vasp {
namespace {

struct accounts : cloudTest {};

TEST_F(accounts, namesAndAddressesAreTakenOnce) {
  // The address is given with spaces and capitals; the account keeps it trimmed and lowercased,
  // and lookups by address ignore case.
  ASSERT_TRUE(createAccount("ann", " Ann@Example.COM "));
  EXPECT_TRUE(userExists("ann"));
  EXPECT_EQ(emailOf("ann"), "ann@example.com");
  EXPECT_EQ(userByEmail("ANN@example.com"), "ann");
  EXPECT_EQ(createAccount("ann", "other@example.com").error().text(), "name taken");
  // Names clash without regard to case, so "ANN" is refused once "ann" exists.
  EXPECT_EQ(createAccount("ANN", "other@example.com").error().text(), "name taken");
  EXPECT_EQ(createAccount("bob", "ann@example.com").error().text(), "address taken");
  // Each of these names is refused with the same text and leaves no account behind.
  for (std::string bad : std::vector<std::string>{"..", "a/b", "a.email", ".users", "api", "nul", "", "-x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(createAccount(bad, "x@example.com").error().text(), "invalid name");
    EXPECT_FALSE(userExists(bad));
  }
  // A value without the shape of an address is refused.
  EXPECT_FALSE(createAccount("bob", "no address"));
  ASSERT_TRUE(startCloud(root));  // the address index is rebuilt from the account files
  // The account survives the restart and is still found by its address.
  EXPECT_EQ(userByEmail("ann@example.com"), "ann");
}

// The used figure is exactly the 1000 bytes of a.txt even though repo() committed it, so what git
// keeps for the repository is not counted.
TEST_F(accounts, theMeRecordCarriesTheLimitAndOnlyFilesOutsideGitCount) {
  account("ann");
  account("boss");
  // An empty .admin file under .users makes boss an admin, raising the limit from 5 GiB to 1 TiB.
  writeFile(root + "/.users/boss.admin", "");
  repo("ann", "site", "a.txt", std::string(1000, 'x'));
  // With no name this drops every remembered figure, so the next storageUsed measures afresh.
  forgetStorage();
  EXPECT_EQ(storageUsed("ann"), 1000);
  EXPECT_EQ(storageLimit("ann"), 5368709120);
  EXPECT_EQ(storageLimit("boss"), 1099511627776);
  // boss owns no repositories, so its use is 0.
  EXPECT_EQ(toJSON(personalOf("boss")), "{\"admin\":true,\"email\":\"boss@example.com\",\"storage\":{\"used\":0,\"limit\":1099511627776}}\n");
  fs::remove(repoDir({"ann", "site"}) + "/a.txt");
  EXPECT_EQ(storageUsed("ann"), 1000);  // remembered for five minutes
  forgetStorage("ann");
  // Forgetting only ann's figure makes the removal of a.txt show.
  EXPECT_EQ(storageUsed("ann"), 0);
}

TEST_F(accounts, aWritePastTheLimitIsRefusedAndLeavesTheOldFileWhole) {
  account("ann");
  repo("ann", "site", "big.bin", std::string(4000, 'x'));
  // A limit of 5 GiB is far away; bring the account to it by remembering a use at the limit.
  writeFile(repoDir({"ann", "site"}) + "/pad", "");
  // With big.bin at 4000 bytes and pad at limit - 4000, use is exactly the limit, so any new byte
  // goes past it.
  fs::resize_file(repoDir({"ann", "site"}) + "/pad", storageLimit("ann") - 4000);
  forgetStorage("ann");
  auto full = askPlace("ann/site", "ann", "PUT", "notes.md", std::string(1000, 'y'));
  EXPECT_EQ(full.code, 402);
  EXPECT_EQ(full.body, "storage limit reached\n");
  // The refused write creates no file.
  EXPECT_FALSE(fs::exists(repoDir({"ann", "site"}) + "/notes.md"));

  // Use is now limit - 500; a 1000-byte write onto the 4000-byte big.bin is still refused, so the
  // incoming size is counted on top of current use rather than as the net change.
  fs::resize_file(repoDir({"ann", "site"}) + "/pad", storageLimit("ann") - 4000 - 500);
  forgetStorage("ann");
  auto past = askPlace("ann/site", "ann", "PUT", "big.bin", std::string(1000, 'y'));
  EXPECT_EQ(past.code, 402);
  EXPECT_EQ(readFile(repoDir({"ann", "site"}) + "/big.bin"), std::string(4000, 'x'));
  // Two bytes fit in the 500 left.
  EXPECT_LT(askPlace("ann/site", "ann", "PUT", "small.txt", "ok").code, 300);
}

TEST_F(accounts, avatarsMustBePicturesAndAnyoneMayLookAtThem) {
  account("ann");
  // Text is refused as an avatar.
  EXPECT_EQ(askPlace("@ann", "ann", "PUT", ".avatar", "just text").body, "bad image\n");
  // The eight-byte PNG signature followed by zeros is enough for the avatar to be taken as a PNG.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0');
  EXPECT_EQ(askPlace("@ann", "ann", "PUT", ".avatar", png).code, 204);
  // An empty caller can still read the avatar.
  auto got = askPlace("@ann", "", "GET", ".avatar");
  EXPECT_EQ(got.code, 200);
  EXPECT_EQ(got.head.get("Content-Type"), "image/png");
  EXPECT_EQ(got.body, png);
  account("ben");
  // Another account may not remove it and is answered as if it were not there.
  EXPECT_EQ(askPlace("@ann", "ben", "DELETE", ".avatar").code, 404);
  EXPECT_EQ(askPlace("@ann", "ann", "DELETE", ".avatar").code, 204);
  EXPECT_EQ(askPlace("@ann", "", "GET", ".avatar").code, 404);
}

TEST_F(accounts, aDeletedAccountIsGoneFromEveryList) {
  for (auto n : {"ann", "ben", "cat"}) account(n);
  std::string site = repo("ann", "site");
  repo("cat", "other");
  member({"cat", "other"}, "ann:edit");
  // These lines go in the member list of ben with an empty repository name.
  member({"ben", ""}, "ann:view");
  member({"ben", ""}, "cat:view");
  ASSERT_TRUE(addInviteTo("ann@example.com", {"ben", ""}, "view"));
  // Only the account itself may delete it; anyone else gets 404.
  EXPECT_EQ(askPlace("@ann", "ben", "DELETE", "").code, 404);
  EXPECT_EQ(askPlace("@ann", "ann", "DELETE", "").code, 204);
  EXPECT_FALSE(userExists("ann"));
  EXPECT_EQ(userByEmail("ann@example.com"), "");
  EXPECT_FALSE(locByID(site));
  EXPECT_FALSE(fs::exists(root + "/ann"));
  EXPECT_FALSE(fs::exists(root + "/.users/ann.email"));
  // ann's line is taken out of lists in other accounts' repositories, and other members' lines
  // stay.
  EXPECT_EQ(readLines(membersFile({"cat", "other"})), std::vector<std::string>{});
  EXPECT_EQ(readLines(membersFile({"ben", ""})), std::vector<std::string>{"cat:view"});
  EXPECT_TRUE(invitesFor("ann@example.com").empty());
  // The @ann address no longer resolves, even for a former collaborator.
  EXPECT_FALSE(placeFor("@ann", "ben"));
}

TEST_F(accounts, theActivityLogIsWrittenOnlyWhereItIsSetAndKeepsItsNewerHalf) {
  account("ann");
  std::string log = dir / "activity.log";
  event("ann", "repo.create", {{"repo", "ann/x"}});
  // With no log set, events write nothing.
  EXPECT_FALSE(fs::exists(log));
  setActivityLog(log);
  event("ann", "repo.create", {{"repo", "ann/x"}});
  std::string line = readFile(log);
  // Each event is one JSON line with its keys in alphabetical order and a numeric ts.
  EXPECT_THAT(line, testing::MatchesRegex("\\{\"kind\":\"repo.create\",\"repo\":\"ann/x\",\"ts\":[0-9]+,\"user\":\"ann\"\\}\n"));
  std::string filler(1000, 'z');
  size_t last = 0;
  // Each event adds over 1000 bytes, so 20000 of them are more than enough to pass 8 MiB; the loop
  // stops at the first append that made the file smaller.
  for (int i = 0; i < 20000; i++) {
    event("ann", "fill", {{"x", filler}});
    if (fs::file_size(log) < last) break;
    last = fs::file_size(log);
  }
  EXPECT_GT(last, (8u << 20) - 2000);  // the append that went past 8 MiB trimmed it
  EXPECT_LT(fs::file_size(log), 5u << 20);
  // The trim cuts at a line boundary, so the file still ends with a newline.
  EXPECT_EQ(readFile(log).back(), '\n');
  // Turning the log off keeps later tests from writing to it.
  setActivityLog("");
}

}  // namespace
}  // namespace vasp
