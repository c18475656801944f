// Houses: names of their folders, what they hold, adopting new folders, the house as a shelf of
// places, and its account's listing heard from a real `quorbel cloud` on loopback (TLS, real git).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

#include "base/json.h"
#include "house/cloud_ask.h"
#include "house/cloud_link.h"
#include "house/house.h"
#include "store/hooks.h"
#include "store/local_place.h"
#include "tests/house/cloud_house.h"
#include "tests/house/house_fixture.h"

namespace vasp {

namespace {

namespace fs = std::filesystem;

// homeIn makes folder the process's HOME while it lives.
struct homeIn {
  // was holds HOME as it was; an unset HOME is kept as "" and put back as "".
  std::string was;
  explicit homeIn(const std::string& folder) {
    const char* h = getenv("HOME");
    was = h ? h : "";
    setenv("HOME", folder.c_str(), 1);
  }
  ~homeIn() { setenv("HOME", was.c_str(), 1); }
};

// looseHouse is a house of owner at root that no registry or keeper knows, with what it last heard of
// the cloud in its cache file.
houseRef looseHouse(const std::string& root, const std::string& owner, const std::string& heard) {
  fs::create_directories(root);
  // heard, when not empty, stands for what the house last heard from the cloud.
  if (!heard.empty()) writeFile(root + "/.vasp/house.json", heard);
  auto h = std::make_shared<house>();
  // The root is made canonical so that paths built from it match the paths the tests compare
  // against; the house is never registered, so nothing keeps or watches it.
  h->root = fs::canonical(root).string();
  h->key = "@" + owner;
  h->owner = owner;
  return h;
}

// linkedRepo makes dir a repository whose quorbel.id is id and whose quorbel remote is remote.
void linkedRepo(const std::string& dir, const std::string& id, const std::string& remote) {
  fs::create_directories(dir);
  newRepo(dir, false);
  // An empty id or remote leaves that part out, which gives a plain repository no account claims.
  if (!id.empty()) gitIn(dir, {"config", "quorbel.id", id});
  if (!remote.empty()) gitIn(dir, {"remote", "add", "quorbel", remote});
}

std::vector<std::string> namesOf(const std::vector<treeEntry>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.name);
  return out;
}

}  // namespace

// The cases show a leading @ and a trailing slash dropped, each other unfit character turned into
// a dash, dots trimmed from both ends, and "Folder" when nothing is left.
TEST(houseName, makesOneFolderNameOrFolder) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"@team docs/", "team-docs"}, {"...", "Folder"}, {"", "Folder"},
      {"a\\b@c", "a-b-c"},          {".hidden.", "hidden"}, {"notes", "notes"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(houseName(c.in), c.want);
  }
}

TEST(rowsStirred, namesRowsAddedRemovedOrChangedInAnyMember) {
  // row builds a folder row; only name, role and live vary between the two lists.
  auto row = [](std::string name, std::string role, std::string live = "") {
    treeEntry r;
    r.name = std::move(name);
    r.dir = true;
    r.role = std::move(role);
    r.live = std::move(live);
    return r;
  };
  std::vector<treeEntry> old{row("same", "own"), row("gone", "own"), row("site", "own"), row("shared", "view")};
  std::vector<treeEntry> now{row("shared", "edit"), row("site", "own", "site.example"), row("same", "own"), row("new", "own")};
  // gone is removed, new is added, shared changed role and site gained a live value, while same is
  // unchanged though it moved; the names come back in alphabetical order.
  EXPECT_EQ(rowsStirred(old, now), (std::vector<std::string>{"gone", "new", "shared", "site"}));
  EXPECT_TRUE(rowsStirred(now, now).empty());
}

TEST(freeName, takesTheFirstNameNotTakenAndWrapLooseMovesAFileIntoItsOwnFolder) {
  tempFolder t;
  auto h = looseHouse(t / "ann", "ann", "");
  fs::create_directories(h->root + "/Notes");
  fs::create_directories(h->root + "/Notes-2");
  // Notes and Notes-2 are taken, so -3 is the first free suffix.
  EXPECT_EQ(freeName(h->root, "Notes"), h->root + "/Notes-3");
  fs::create_symlink(h->root + "/nowhere", h->root + "/Gone");
  EXPECT_EQ(freeName(h->root, "Gone"), h->root + "/Gone-2") << "a dangling link holds its name";

  writeFile(h->root + "/plan.final.md", "# plan\n");
  writeFile(h->root + "/README", "read me\n");
  // Only the last extension is stripped, so plan.final.md is wrapped in a folder named plan.final.
  EXPECT_EQ(wrapLoose(*h, h->root + "/plan.final.md"), h->root + "/plan.final");
  EXPECT_EQ(readFile(h->root + "/plan.final/plan.final.md"), "# plan\n");
  // The file still holds its own name while a free one is sought.
  EXPECT_EQ(wrapLoose(*h, h->root + "/README"), h->root + "/README-2");
  EXPECT_EQ(readFile(h->root + "/README-2/README"), "read me\n");
  EXPECT_FALSE(fs::exists(h->root + "/README"));

  // A path that does not exist yields "" and no folder.
  EXPECT_EQ(wrapLoose(*h, h->root + "/missing.md"), "");
  EXPECT_FALSE(fs::exists(h->root + "/missing")) << "no folder is left behind for a file that could not move";
}

TEST(folders, listsFoldersFilesAndLinksToFoldersOnly) {
  tempFolder t;
  auto h = looseHouse(t / "ann", "ann", "");
  linkedRepo(h->root + "/notes", "id-notes", "https://cloud.example/ann/notes.git");
  fs::create_directories(h->root + "/plain");
  fs::create_directories(h->root + "/.vasp");
  writeFile(h->root + "/loose.txt", "x");
  linkedRepo(t / "elsewhere", "id-else", "");
  // there links to a folder outside the house, while to-file and broken link to a file and to
  // nothing.
  fs::create_directory_symlink(t / "elsewhere", h->root + "/there");
  fs::create_symlink(h->root + "/loose.txt", h->root + "/to-file");
  fs::create_symlink(t / "nothing", h->root + "/broken");

  std::map<std::string, folder> got;
  for (auto& f : folders(*h)) got[f.name] = f;
  ASSERT_EQ(got.size(), 4u) << "notes, plain, loose.txt and there; no hidden names, no link to a file or nowhere";
  EXPECT_EQ(got["notes"].id, "id-notes");
  EXPECT_EQ(got["notes"].remote, "https://cloud.example/ann/notes.git");
  EXPECT_EQ(got["notes"].at, h->root + "/notes");
  EXPECT_TRUE(got["plain"].id.empty() && got["plain"].remote.empty() && !got["plain"].file);
  EXPECT_TRUE(got["loose.txt"].file);
  // The link to a folder is listed with its target and the identity read from the target's git
  // config.
  EXPECT_EQ(got["there"].link, (t / "elsewhere"));
  EXPECT_EQ(got["there"].id, "id-else");
}

TEST(adopt, renamesUnfitFoldersOnlyForAnAccountTheUserMayEditAndNeverMovesLinks) {
  tempFolder t;
  for (std::string role : {"view", "own"}) {
    SCOPED_TRACE(role);
    // The cached listing gives the account's role, view in one pass and own in the other, with no
    // rows.
    auto h = looseHouse(t / role, "ann", R"({"away":{"key":"@ann","role":")" + role + R"("},"rows":[]})");
    // Born folders and a link: adopt starts no birth for any of them.
    linkedRepo(h->root + "/my notes", "id-1", "https://cloud.example/ann/my-notes.git");
    linkedRepo(t / (role + "-target"), "", "");
    fs::create_directory_symlink(t / (role + "-target"), h->root + "/other place");

    adopt(h);
    bool mayEdit = role == "own";
    // Only with own is the space in "my notes" mended to a dash; with view the folder keeps its
    // name.
    EXPECT_EQ(fs::exists(h->root + "/my-notes"), mayEdit);
    EXPECT_EQ(fs::exists(h->root + "/my notes"), !mayEdit);
    EXPECT_TRUE(fs::is_symlink(h->root + "/other place")) << "a link stays as its owner made it";
  }
}

TEST(houseStore, mergesCloudRowsWithLocalFoldersMatchedByIdentityThenName) {
  tempFolder t;
  // The heard listing holds the account's shared list and rows for @bob, notes with its id,
  // notes@dev on branch dev, plans with no key, and explore keyed /explore.
  std::string heard = R"({"away":{"key":"@ann","owner":"ann","account":true,"shared":["bob"]},"rows":[)"
                      R"({"name":"@bob","key":"@bob","dir":true,"size":0},)"
                      R"({"name":"notes","key":"ann/notes","dir":true,"size":0,"id":"id-notes","role":"own"},)"
                      R"({"name":"notes@dev","key":"ann/notes@dev","dir":true,"size":0,"branch":"dev"},)"
                      R"({"name":"plans","dir":true,"size":0,"id":"id-plans","role":"own"},)"
                      R"({"name":"explore","key":"/explore","dir":true,"size":0}]})";
  auto h = looseHouse(t / "ann", "ann", heard);
  // The cloud's "notes" is here under another name; "plans" is matched by name; "zz" and "aa" are new.
  linkedRepo(h->root + "/old-notes", "id-notes", "https://cloud.example/ann/notes.git");
  fs::create_directories(h->root + "/plans");
  fs::create_directories(h->root + "/zz");
  fs::create_directories(h->root + "/aa");
  writeFile(h->root + "/loose.md", "x");

  auto s = houseStore(h);
  auto rows = s->list("");
  ASSERT_TRUE(rows.has_value());
  // The order shown keeps the heard rows in their order, leaves the notes@dev row out, places the
  // local-only aa and zz after plans and before explore, and lists neither the loose file nor
  // .vasp.
  EXPECT_EQ(namesOf(*rows), (std::vector<std::string>{"@bob", "notes", "plans", "aa", "zz", "explore"}));
  auto& notes = (*rows)[1];
  EXPECT_EQ(notes.key, "ann/notes");
  // notes is matched by its id to old-notes, so the row keeps the cloud's name and key but points
  // at that folder, whose checkout is on main.
  EXPECT_EQ(notes.disk, h->root + "/old-notes");
  EXPECT_EQ(notes.branch, "main");
  // plans has no id, so its folder is found by name.
  EXPECT_EQ((*rows)[2].disk, h->root + "/plans");
  // A folder only here gets a key of owner/name.
  EXPECT_EQ((*rows)[3].key, "ann/aa");
  EXPECT_TRUE((*rows)[3].dir);
  EXPECT_EQ((*rows)[5].key, "/explore");

  // self("") is the account's own card, taken from the heard account part, with the house root as
  // its disk.
  auto card = s->self("");
  EXPECT_EQ(card.key, "@ann");
  EXPECT_EQ(card.role, "view") << "no role heard reads as view";
  EXPECT_EQ(card.shared, (std::vector<std::string>{"bob"}));
  EXPECT_EQ(card.disk, h->root);
  // inner gives a store for a folder of the house, and none for the hidden .vasp or a loose file.
  EXPECT_EQ(s->inner("old-notes") != nullptr, true);
  EXPECT_EQ(s->inner(".vasp"), nullptr);
  EXPECT_EQ(s->inner("loose.md"), nullptr);
}

TEST(houseStore, listsOnlyLocalFoldersWhenNothingWasHeardAndTheCloudIsAway) {
  tempFolder t;
  homeIn home(t.str());
  int dead = freePort();  // nothing listens there
  // Pointing the link's origin at the dead port makes every request to the cloud fail.
  cloudLink().origin = [dead] { return "http://127.0.0.1:" + std::to_string(dead); };
  cloudLink().token = [] { return std::string("tok"); };
  // A random owner name keeps this house apart from any other test's.
  auto h = addHouse("away-" + newRepoID().substr(0, 8), "tok");
  ASSERT_TRUE(h);
  fs::create_directories(h->root + "/mine");
  auto rows = houseStore(h)->list("");
  ASSERT_TRUE(rows.has_value());
  // With no cache file and no answer, only the folder on disk is listed.
  EXPECT_EQ(namesOf(*rows), std::vector<std::string>{"mine"});
  EXPECT_FALSE(hear(*h));
  // A failed hear writes no cache.
  EXPECT_FALSE(fs::exists(h->root + "/.vasp/house.json"));
  // The link is reset so later tests in the process do not reach the dead port.
  cloudLink() = {};
}

// The shared cloud fixture with the houses plugged in as the sidecar plugs them (a house folder's
// keeper adopts), and accounts of the test's choosing signed in as the machine's.
class shelfOnCloud : public cloudHouse {
 protected:
  void SetUp() override {
    // The houses are plugged once for the whole process, however many tests use the fixture.
    static std::once_flag plugged;
    std::call_once(plugged, [] { plugHouses(); });
    cloudHouse::SetUp();
    // The hook follows this test's cloud origin, captured by value; TearDown clears it before the
    // shared fixture ends.
    hooks().cloudBase = [o = origin] { return o; };
  }
  void TearDown() override {
    hooks().cloudBase = nullptr;
    cloudHouse::TearDown();
  }

  // post sends a request to this test's cloud, with no token unless one is given.
  cloudReply post(const std::string& path, const std::string& body, const std::string& token = "") {
    return cloudAsk("POST", origin + path, body, token, headers{}, 10s, 1 << 20);
  }

  // signIn signs name in and makes it the machine's account.
  std::string signIn(const std::string& name) {
    std::string token = cloudHouse::signIn(name + "@example.com", name);
    // The token is captured by value, so the machine's account stays this one until another
    // signIn.
    cloudLink().token = [token] { return token; };
    return token;
  }

  std::string remote(const std::string& owner, const std::string& name) { return origin + "/" + owner + "/" + name + ".git"; }

  tempFolder t;
};

TEST_F(shelfOnCloud, hearsTheListingKeepsItAndAnnouncesOnlyChangedRows) {
  std::string token = signIn("ann");
  auto h = addHouse("ann", token);
  ASSERT_TRUE(h);
  auto s = houseStore(h);
  // plant makes the repository notes for the account; a name with ../ is refused.
  ASSERT_TRUE(s->plant("notes", "").has_value());
  EXPECT_FALSE(s->plant("../up", "").has_value()) << "not a repository name";

  eventsSeen events(h->key);
  ASSERT_TRUE(hear(*h));
  // recall gives back what hear kept: the account part, with role own and a non-empty me for the
  // signed-in user, and the rows.
  auto [away, rows] = recall(*h);
  EXPECT_EQ(away.role, "own");
  EXPECT_FALSE(away.me.empty());
  EXPECT_TRUE(mine(*h));
  EXPECT_TRUE(holds(*h, "notes"));
  EXPECT_EQ(role(*h, "notes"), "own");
  EXPECT_FALSE(idOf(*h, "notes").empty());
  EXPECT_EQ(meWith(token), "ann");
  // The first hear announces a tree event whose paths include notes.
  ASSERT_TRUE(events.waitFor("tree"));
  auto paths = pathsOf(events.ofType("tree").front());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "notes"), paths.end());

  // What was heard is kept in .vasp/house.json with notes among its rows.
  auto cached = parseJSON(readFile(h->root + "/.vasp/house.json"));
  ASSERT_TRUE(cached && cached->is_object());
  EXPECT_NE(toJSON(cached->as_object().at("rows")).find("\"notes\""), std::string::npos);

  // Nothing changed: nothing is announced.
  size_t seen = events.got.size();
  ASSERT_TRUE(hear(*h));
  events.read();
  EXPECT_EQ(events.got.size(), seen);
}

TEST_F(shelfOnCloud, aRevokedTokenFailsRequestsAndDeletesNothingHere) {
  std::string token = signIn("cam");
  auto h = addHouse("cam", token);
  ASSERT_TRUE(h);
  auto s = houseStore(h);
  ASSERT_TRUE(s->plant("notes", "").has_value());
  ASSERT_TRUE(hear(*h));
  std::string notes = h->root + "/notes";
  // notes is given the cloud's id and remote, so it is a folder of the account when the token is
  // revoked.
  linkedRepo(notes, idOf(*h, "notes"), remote("cam", "notes"));

  // The 204 confirms the logout that revokes the token.
  ASSERT_EQ(post("/api/logout", "", token).status, 204);

  // Every change that needs the cloud now fails, and follow and adopt then run without binning,
  // moving or unlinking anything here.
  EXPECT_FALSE(s->drop("notes").has_value());
  EXPECT_FALSE(close(h).has_value());
  EXPECT_FALSE(s->shift("notes", "renamed").has_value());
  EXPECT_FALSE(s->plant("more", "").has_value());
  follow(h);
  adopt(h);
  EXPECT_TRUE(trashedNow().empty());
  EXPECT_TRUE(fs::exists(notes + "/readme.md"));
  EXPECT_FALSE(fs::exists(h->root + "/renamed"));
  EXPECT_EQ(gitIn(notes, {"remote", "get-url", "quorbel"}), remote("cam", "notes") + "\n");
  EXPECT_TRUE(houseAt(h->root)) << "the house stays open";
}

TEST_F(shelfOnCloud, droppingTheEmptyNameClosesTheAccountAndKeepsEveryFolderUnlinked) {
  std::string token = signIn("bea");
  auto h = addHouse("bea", token);
  ASSERT_TRUE(h);
  auto s = houseStore(h);
  ASSERT_TRUE(s->plant("keep", "").has_value());
  ASSERT_TRUE(hear(*h));
  std::string keep = h->root + "/keep", theirs = h->root + "/theirs";
  linkedRepo(keep, idOf(*h, "keep"), remote("bea", "keep"));
  // theirs is linked to a repository of another account, zed.
  linkedRepo(theirs, "id-theirs", remote("zed", "shared"));

  // Dropping "" closes the account itself.
  ASSERT_TRUE(s->drop("").has_value());
  EXPECT_EQ(cloudAnswer("@bea", token).status == 200, false) << "the account is gone on the cloud";
  EXPECT_FALSE(houseAt(h->root));
  EXPECT_TRUE(fs::exists(keep + "/readme.md"));
  // keep stays on disk with its remote and quorbel.id removed, so it is no longer linked to the
  // closed account.
  EXPECT_EQ(gitSay(keep, {"remote"}), "");
  EXPECT_EQ(gitSay(keep, {"config", "quorbel.id"}), "");
  EXPECT_EQ(gitSay(theirs, {"remote", "get-url", "quorbel"}), remote("zed", "shared")) << "another account's link stays";
  // The cached listing goes with the house.
  EXPECT_FALSE(fs::exists(h->root + "/.vasp/house.json"));
}

}  // namespace vasp

namespace vasp {

TEST_F(shelfOnCloud, theCloudStoreReadsAndWritesTheAccountsHome) {
  std::string token = signIn("dot");
  auto h = addHouse("dot", token);
  ASSERT_TRUE(h);
  auto s = cloudStore(h->root, "dot");
  ASSERT_TRUE(s->mkdir("docs").has_value());
  // A path with a space goes through put, read and shift like any other.
  ASSERT_TRUE(s->put("docs/a b.md", readerOf("hello\n")).has_value());
  EXPECT_TRUE(s->isFile("docs/a b.md"));
  EXPECT_EQ(s->read("docs/a b.md").value_or(""), "hello\n");
  ASSERT_TRUE(s->shift("docs/a b.md", "docs/c.md").has_value());
  EXPECT_FALSE(s->isFile("docs/a b.md"));
  auto inDocs = s->list("docs");
  ASSERT_TRUE(inDocs.has_value());
  auto docs = namesOf(*inDocs);
  EXPECT_NE(std::find(docs.begin(), docs.end(), "c.md"), docs.end());
  auto top = s->list("");
  ASSERT_TRUE(top.has_value());
  auto names = namesOf(*top);
  EXPECT_NE(std::find(names.begin(), names.end(), "docs"), names.end());
  ASSERT_TRUE(s->drop("docs/c.md").has_value());
  EXPECT_FALSE(s->read("docs/c.md").has_value());
  EXPECT_FALSE(s->drop("docs/c.md").has_value()) << "a second delete finds nothing";
  // self("") gives the account's own card.
  EXPECT_EQ(s->self("").key, "@dot");
}

TEST_F(shelfOnCloud, aHouseFoldersKeeperAdoptsWhatIsDroppedIn) {
  // With no token nothing can be born, so what the keeper does shows alone: unfit names are mended.
  std::string owner = "eve";
  auto dir = houseDir(owner);
  ASSERT_TRUE(dir.has_value());
  // The cached listing is written before the house opens, so the account reads as own, the role
  // under which adopt renames.
  writeFile(*dir + "/.vasp/house.json", R"({"away":{"key":"@eve","role":"own"},"rows":[]})");
  auto h = addHouse(owner, "");
  ASSERT_TRUE(h);
  linkedRepo(h->root + "/new notes", "id-n", remote(owner, "new-notes"));
  // The keeper acts on its own, so the mended folder is waited for for up to 20 seconds.
  EXPECT_TRUE(until([&] { return fs::exists(h->root + "/new-notes/readme.md"); }, 20s));
  EXPECT_FALSE(fs::exists(h->root + "/new notes"));
}

TEST_F(shelfOnCloud, adoptBearsNewFoldersAndLooseFilesButNeverALinkedFolder) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  // hear comes first, so the house knows its account before adopt.
  ASSERT_TRUE(hear(*h));
  fs::create_directories(h->root + "/fresh");
  writeFile(h->root + "/fresh/a.md", "a\n");
  writeFile(h->root + "/plan.final.md", "# plan\n");
  fs::create_directories(t / "outside");
  writeFile(t / "outside/b.md", "b\n");
  fs::create_directory_symlink(t / "outside", h->root + "/linked");

  adopt(h);
  // A folder counts as born once it has a quorbel remote.
  auto born = [&](const std::string& name) { return !gitConf(h->root + "/" + name, "remote \"quorbel\"", "url").empty(); };
  // Both the new folder and the loose file, wrapped in a folder named without .md, are born; up to
  // 30 seconds is allowed.
  EXPECT_TRUE(until([&] { return born("fresh") && born("plan.final"); }, 30s));
  EXPECT_EQ(readFile(h->root + "/plan.final/plan.final.md"), "# plan\n");
  EXPECT_TRUE(fs::is_symlink(h->root + "/linked"));
  EXPECT_FALSE(fs::exists(t / "outside/.git")) << "a linked folder is never born";
}

TEST_F(shelfOnCloud, theHouseStoreRenamesMakesAndDeletesPlacesOnTheCloudAndHere) {
  auto h = addHouse("ann", ann);
  ASSERT_TRUE(h);
  auto s = houseStore(h);
  std::string id = makeRepo("ann", "notes", ann);
  ASSERT_TRUE(hear(*h));
  linkedRepo(h->root + "/notes", id, remote("ann", "notes"));

  // A linked folder is renamed on the cloud, and follows there with its remote.
  ASSERT_TRUE(s->shift("notes", "plans").has_value());
  EXPECT_TRUE(fs::exists(h->root + "/plans/readme.md"));
  EXPECT_FALSE(fs::exists(h->root + "/notes"));
  EXPECT_EQ(gitConf(h->root + "/plans", "remote \"quorbel\"", "url"), remote("ann", "plans"));
  // A name with a slash is refused.
  EXPECT_FALSE(s->shift("plans", "bad/name").has_value());

  // A folder only here is renamed here.
  fs::create_directories(h->root + "/draft");
  ASSERT_TRUE(s->shift("draft", "sketch").has_value());
  EXPECT_TRUE(fs::is_directory(h->root + "/sketch"));
  EXPECT_FALSE(s->shift("sketch", "plans").has_value()) << "a name already taken";

  // A new folder is born; deleting a linked one deletes its repository too.
  ASSERT_TRUE(s->mkdir("fresh").has_value());
  EXPECT_FALSE(s->mkdir("fresh").has_value());
  // mkdir returns before fresh is born, so its remote is waited for.
  EXPECT_TRUE(until([&] { return !gitConf(h->root + "/fresh", "remote \"quorbel\"", "url").empty(); }, 30s));
  ASSERT_TRUE(s->drop("plans").has_value());
  EXPECT_FALSE(fs::exists(h->root + "/plans"));
  // After the drop the cloud answers 404 for the repository.
  EXPECT_EQ(cloudAnswer("ann/plans", ann).status, 404);
  EXPECT_FALSE(s->drop(".vasp").has_value()) << "the house's own metadata is no place";
  EXPECT_FALSE(s->drop("missing").has_value());
}

TEST_F(shelfOnCloud, housesAnswerForTheirFoldersOwnerRoleAndWhatTheUserMayChange) {
  std::string owner = "fay";
  auto dir = houseDir(owner);
  ASSERT_TRUE(dir.has_value());
  // The cached listing says the account is only viewed and holds notes with role view; the house
  // opens with an empty token.
  writeFile(*dir + "/.vasp/house.json",
            R"({"away":{"key":"@fay","role":"view"},"rows":[{"name":"notes","dir":true,"size":0,"role":"view"}]})");
  auto h = addHouse(owner, "");
  ASSERT_TRUE(h);
  linkedRepo(h->root + "/notes", "id-fay-notes", remote(owner, "notes"));
  linkedRepo(t / "away-folder", "", "");
  fs::create_directory_symlink(t / "away-folder", h->root + "/notes-link");

  EXPECT_EQ(hooks().houseOwner(h->root), owner);
  EXPECT_EQ(hooks().houseOwner(h->root + "/notes"), owner);
  EXPECT_EQ(hooks().houseOwner(t / "away-folder"), owner) << "a folder linked into the house lies in it";
  EXPECT_EQ(hooks().houseOwner(t.str()), "");
  // The house holding the linked target is this one, and the row it is held as is the link's name.
  EXPECT_EQ(houseHolding(t / "away-folder"), h);
  EXPECT_EQ(heldAs(t / "away-folder").name, "notes-link");
  // The role comes from the cached notes row; outside any house there is none.
  EXPECT_EQ(hooks().houseRole(h->root + "/notes").value_or("?"), "view");
  EXPECT_FALSE(hooks().houseRole(t.str()).has_value());

  auto& l = localLink();
  // The cases show writes refused inside a viewed folder, whether asked from the house root or
  // from the folder, and allowed for a new name at the top, inside .vasp and outside any house.
  EXPECT_FALSE(l.mayWrite(h->root, "notes/plan.md")) << "inside a folder of an account the user only views";
  EXPECT_TRUE(l.mayWrite(h->root, "new-folder"));
  EXPECT_TRUE(l.mayWrite(h->root, ".vasp/here/tab"));
  EXPECT_FALSE(l.mayWrite(h->root + "/notes", "plan.md"));
  EXPECT_TRUE(l.mayWrite(t.str(), "plan.md"));
  // A house tree is given for the house root only, not for a folder inside it.
  EXPECT_TRUE(l.houseTree(h->root, h->key) != nullptr);
  EXPECT_TRUE(l.houseTree(h->root + "/notes", "k") == nullptr);

  // A row of the house opens here when its folder is here, and is left to the cloud otherwise.
  EXPECT_EQ(hooks().placeURL("@fay", "me"), "/api/users/fay/file/me");
  EXPECT_TRUE(std::regex_match(hooks().placeURL("fay/notes", "me"), std::regex("/api/repo/[^/]+/file/me")));
  // elsewhere has no folder here, ../ is no repository name and nobody is not this house's owner,
  // so each gives "".
  EXPECT_EQ(hooks().placeURL("fay/elsewhere", "me"), "");
  EXPECT_EQ(hooks().placeURL("fay/../notes", "me"), "");
  EXPECT_EQ(hooks().placeURL("nobody/notes", "me"), "");
}

TEST_F(shelfOnCloud, keepEveryHouseOpensAHouseForEveryShelfFolder) {
  fs::create_directories(shelfDir() + "/gil");
  fs::create_directories(shelfDir() + "/.cache");
  // A hidden folder and a loose file sit beside gil on the shelf; neither becomes a house.
  writeFile(shelfDir() + "/notes.txt", "x");
  cloudLink().token = [] { return std::string("machine-token"); };
  keepEveryHouse();
  auto h = houseOf("gil");
  ASSERT_TRUE(h);
  // The house opened for gil takes the machine's token.
  EXPECT_EQ(credsOf(*h).token, "machine-token");
  EXPECT_FALSE(houseOf(".cache"));
  EXPECT_FALSE(houseOf("notes.txt"));
  EXPECT_FALSE(addHouse("../up", "t")) << "an owner never names a folder outside the shelf";
  EXPECT_FALSE(fs::exists(home / "up"));
}

}  // namespace vasp
