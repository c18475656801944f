// Houses kept in step with the cloud, end to end on loopback: `quorbel cloud`, sidecars with their own
// HOME (fake desktop programs first on their PATH), real git. Sign-in opens the house, also after a
// restart; folders are born on the cloud and fetched from it; pushes, chats and presence cross
// machines through the cloud; renames and deletions on the cloud follow the house's folders; the vasp
// command works in a house folder; a revoked token fails cleanly and deletes nothing.
#include <gtest/gtest.h>

#include "live/presence.h"
#include "tests/sidecar/cloud_fixture.h"
#include "tests/sidecar/place_fixture.h"
#include "tests/sidecar/verbs_fixture.h"

using namespace run;

namespace {

// machine is one sidecar signed in to the shared cloud, with its own HOME.
struct machine : verbServer {
  std::string token;

  bool begin(cloudRun& cl) {
    for (auto name : {"dbus-send", "xdg-open", "gio", "zenity"}) fake(name);
    return verbServer::begin({{"QUORBEL_CLOUD", cl.origin()}, {"QUORBEL_CLOUD_CA", cl.ca}});
  }
  fs::path house(const std::string& owner) const { return home.path / "Quorbel" / owner; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // vasp runs the command-line client in dir with this machine's HOME (and VASP_AT when given); its
  // status and output.
  std::pair<int, std::string> vasp(const fs::path& dir, std::vector<std::string> args, const std::string& at = "") {
    args.insert(args.begin(), {"quorbel", "vasp"});
    auto v = start(exe, args, {{"HOME", home.path.string()}, {"PWD", dir.string()}, {"VASP_AT", at}}, dir.string());
    if (!v || !v->finish(60s)) return {-1, ""};
    return {*v->status, v->outText + v->errText};
  }
};

// stream is an event stream held open on a socket.
struct stream {
  int s = -1;
  std::string text;
  stream(int port, const std::string& path, const std::string& token = "") {
    s = dial(port);
    ask(s, port, "GET", path,
        "Accept: text/event-stream\r\n" + (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n"));
  }
  ~stream() {
    if (s >= 0) close(s);
  }
  // until reads until text holds what, or the limit passes.
  bool until(const std::string& what, std::chrono::milliseconds limit = 30s) {
    return waitFor([&] { return pump(s, text, 50) && text.find(what) != std::string::npos; }, limit);
  }
};

// uriEscaped is a path as the fake file manager is given it: every byte but unreserved ones and "/" escaped.
std::string uriEscaped(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-._~/").find(char(c)) != std::string_view::npos) out += char(c);
    else out.append({'%', hex[c >> 4], hex[c & 15]});
  }
  return out;
}

class houses : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cl.begin(top.path)) << cl.c->errText; }

  // signedIn starts m and signs it in as ann; then, as the client does, opens the account with the
  // token, which signs the machine in.
  void signedIn(machine& m) {
    ASSERT_TRUE(m.begin(cl)) << m.c->errText;
    m.token = cl.signIn(m.port, "ann@example.com", "ann");
    ASSERT_FALSE(m.token.empty());
    opened = call(m.port, "POST", "/open", "@", m.token);
  }

  // repoOnCloud makes the repository ann/name on the cloud holding readme.md (and as many more small
  // files as asked), pushed with plain git.
  void repoOnCloud(const std::string& token, const std::string& name, const std::string& readme, int more = 0) {
    auto made = call(cl.port, "PUT", "/api/users/ann/file/me/" + name + "/", "", token);
    ASSERT_TRUE(made && made->status == 204) << (made ? made->body : "no answer");
    std::string work = (top.path / ("seed-" + name)).string();
    auto cloned = cl.git({"clone", "-q", cl.gitURL("ann/" + name), work}, "ann", token);
    ASSERT_TRUE(cloned && cloned->status == 0) << (cloned ? cloned->err : "");
    spill(work + "/readme.md", readme);
    for (int i = 0; i < more; i++) spill(work + "/more/" + std::to_string(i) + ".txt", std::string(4096, 'a' + i % 26));
    ASSERT_EQ(cl.git({"add", "-A"}, "", "", work)->status, 0);
    ASSERT_EQ(cl.git({"commit", "-qm", "readme"}, "", "", work)->status, 0);
    auto pushed = cl.git({"push", "-q", "origin", "HEAD:main"}, "ann", token, work);
    ASSERT_TRUE(pushed && pushed->status == 0) << (pushed ? pushed->err : "");
  }

  // idOf is the repository identity the cloud gives ann/name.
  std::string idOf(const std::string& token, const std::string& name) {
    auto opened = call(cl.port, "POST", "/open", "ann/" + name, token);
    std::string prefix = "/api/repo/";
    if (!opened || opened->status != 200 || !opened->body.starts_with(prefix)) return "";
    return opened->body.substr(prefix.size(), opened->body.find('/', prefix.size()) - prefix.size());
  }

  std::string gitConfig(const fs::path& dir, const std::string& key) {
    auto got = cl.git({"config", key}, "", "", dir.string());
    if (!got || got->status != 0) return "";
    std::string v = got->out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }

  tempDir top;
  cloudRun cl;
  std::optional<reply> opened;  // the answer to opening the account
};

TEST_F(houses, signInOpensTheHouseWhereFoldersAreBornFetchedAndServedToVasp) {
  machine a;
  signedIn(a);
  fs::path house = a.house("ann");

  // The signed-in account's house opens here, as a local place.
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200) << opened->body;
  EXPECT_EQ(opened->body, a.origin() + "/api/users/ann/file/me");
  EXPECT_TRUE(fs::is_directory(house));

  // A folder dropped into the house is born on the cloud: made there, linked and pushed.
  spill(house / "notes/todo.md", "- write\n");
  EXPECT_TRUE(waitFor([&] { return slurp(cl.data / "ann/notes/todo.md") == "- write\n"; }, 60s))
      << "the cloud's working tree takes the pushed folder";
  EXPECT_EQ(gitConfig(house / "notes", "remote.quorbel.url"), cl.gitURL("ann/notes"));
  EXPECT_EQ(gitConfig(house / "notes", "quorbel.id"), idOf(a.token, "notes"));

  // A repository made on the cloud is fetched into the house when it is opened here.
  repoOnCloud(a.token, "plan", "# Plan\n");
  std::string plan = idOf(a.token, "plan");
  ASSERT_FALSE(plan.empty());
  auto first = call(a.port, "POST", "/open", "ann/plan", a.token);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << "the cloud answers while the clone is on its way";
  EXPECT_TRUE(waitFor([&] { return slurp(house / "plan/readme.md") == "# Plan\n"; }, 60s));
  EXPECT_TRUE(waitFor([&] {
    auto again = call(a.port, "POST", "/open", "ann/plan", a.token);
    return again && again->body == a.origin() + "/api/repo/" + plan + "/file/me";
  })) << "once here, the place opens locally under the cloud's identity";
  EXPECT_EQ(gitConfig(house / "plan", "remote.quorbel.url"), cl.gitURL("ann/plan"));

  // The house lists both folders, each with its local folder.
  auto listed = call(a.port, "GET", "/api/users/ann/file/me/", "", a.token, "Accept: application/json\r\n");
  ASSERT_TRUE(listed && listed->status == 200);
  for (auto name : {"\"plan\"", "\"notes\""}) EXPECT_NE(listed->body.find(name), std::string::npos) << listed->body;
  EXPECT_NE(listed->body.find("\"name\":\"explore\",\"key\":\"/explore\""), std::string::npos)
      << "the explore listing stays a way out, not a folder of the house: " << listed->body;
  EXPECT_NE(listed->body.find("\"disk\":\"" + (house / "plan").string() + "\""), std::string::npos) << listed->body;

  // Addresses from a local place: one this machine does not hold is asked of the cloud as the caller,
  // one nobody knows is refused.
  auto far = call(a.port, "GET", "/api/users/ann/file/me/explore/", "", a.token, "Accept: application/json\r\n");
  ASSERT_TRUE(far);
  EXPECT_EQ(far->status, 200);
  EXPECT_EQ(field(far->body, "key"), "/explore") << far->body;
  auto nobody = call(a.port, "GET", "/api/users/ann/file/me/@nobody/", "", a.token);
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->status, 404);
  EXPECT_EQ(nobody->body, "no such address\n");

  // vasp in a house folder: its own files, another folder of the house by address, and the house.
  auto [readStatus, read] = a.vasp(house / "plan", {"readme.md"});
  EXPECT_EQ(readStatus, 0) << read;
  EXPECT_EQ(read, "# Plan\n");
  auto [putStatus, put] = a.vasp(house / "plan", {"put", "ideas.md", "more", "words"});
  EXPECT_EQ(putStatus, 0) << put;
  EXPECT_EQ(slurp(house / "plan/ideas.md"), "more words");
  auto [otherStatus, other] = a.vasp(house / "plan", {"@ann/notes/todo.md"});
  EXPECT_EQ(otherStatus, 0) << other;
  EXPECT_EQ(other, "- write\n");
  auto [topStatus, top] = a.vasp(house, {"/"});
  EXPECT_EQ(topStatus, 0) << top;
  EXPECT_NE(top.find("\"plan\""), std::string::npos) << top;
  auto [ownStatus, own] = a.vasp(house / "plan", {"@/"});
  EXPECT_EQ(ownStatus, 0) << own;
  EXPECT_NE(own.find("\"notes\""), std::string::npos) << "@ alone is your own account: " << own;
  auto [exploreStatus, explore] = a.vasp(house / "plan", {"/explore/"});
  EXPECT_EQ(exploreStatus, 0) << explore;
  EXPECT_EQ(field(explore, "key"), "/explore") << explore;
  // An address opened by hand, as the guide shows, serves vasp from any folder.
  auto notes = call(a.port, "POST", "/open", "ann/notes");
  ASSERT_TRUE(notes && notes->status == 200);
  auto [atStatus, atText] = a.vasp(cl.home, {"todo.md"}, notes->body);
  EXPECT_EQ(atStatus, 0) << atText;
  EXPECT_EQ(atText, "- write\n");

  // reveal and agent take addresses: the folder of the checkout here, cloned first when needed.
  auto shown = a.verb("reveal", "ann/plan");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 204) << shown->body;
  EXPECT_NE(a.called("dbus-send").find("file://" + uriEscaped((house / "plan").string())), std::string::npos)
      << a.called("dbus-send");
  auto started = a.verb("agent", "Claude\nann/plan@main\nlook here");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 204) << started->body;
  std::string folderArg;
  for (char c : (house / "plan").string()) folderArg += c == '/' ? std::string("%2F") : std::string(1, c);
  EXPECT_EQ(a.called("xdg-open"), "claude://code/new?folder=" + folderArg + "&q=look+here\n");

  repoOnCloud(a.token, "fresh", "new\n");
  auto cloned = a.verb("reveal", "ann/fresh");
  ASSERT_TRUE(cloned);
  EXPECT_EQ(cloned->status, 204) << cloned->body;
  EXPECT_EQ(slurp(house / "fresh/readme.md"), "new\n") << "the clone is there when reveal answers";
  // A clone a page started is waited for, not raced.
  repoOnCloud(a.token, "busy", "busy\n", 2000);
  auto page = call(a.port, "POST", "/open", "ann/busy", a.token);
  ASSERT_TRUE(page && page->status == 200);
  auto during = a.verb("reveal", "ann/busy");
  ASSERT_TRUE(during);
  EXPECT_EQ(during->status, 204) << during->body;
  EXPECT_EQ(slurp(house / "busy/readme.md"), "busy\n");

  auto nowhere = a.verb("reveal", "ann/nowhere");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->status, 500);
  EXPECT_EQ(nowhere->body, "no local checkout of ann/nowhere\n");

  EXPECT_EQ(a.c->errText.find(a.token), std::string::npos) << "a token is never logged";
}

TEST_F(houses, aRestartedMachineKeepsItsHousesFromItsFirstSignIn) {
  machine a;
  signedIn(a);
  fs::path house = a.house("ann");
  ASSERT_TRUE(fs::is_directory(house));
  ASSERT_TRUE(a.c->finish());
  EXPECT_EQ(a.c->status, 0);

  // Started again, the machine signs in with the first request that carries the token: the shelf's
  // houses are kept from then on, whatever was dropped into them meanwhile.
  ASSERT_TRUE(a.begin(cl)) << a.c->errText;
  spill(house / "early/a.md", "early\n");
  auto page = call(a.port, "GET", "/", "", a.token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  spill(house / "later/b.md", "later\n");
  EXPECT_TRUE(waitFor([&] { return slurp(cl.data / "ann/early/a.md") == "early\n"; }, 60s));
  EXPECT_TRUE(waitFor([&] { return slurp(cl.data / "ann/later/b.md") == "later\n"; }, 60s));
}

TEST_F(houses, twoMachinesSeeEachOthersPushesAndPresenceThroughTheCloud) {
  machine a, b;
  signedIn(a);
  signedIn(b);
  repoOnCloud(a.token, "plan", "# Plan\n");
  std::string id = idOf(a.token, "plan");
  ASSERT_FALSE(id.empty());
  for (machine* m : {&a, &b}) {
    auto got = m->verb("reveal", "ann/plan");
    ASSERT_TRUE(got && got->status == 204) << (got ? got->body : "no answer");
  }
  std::string place = "/api/repo/" + id + "/file/me/";

  // b watches its own checkout; a has a tab open on its checkout and points at a file.
  stream onB(b.port, place);
  ASSERT_TRUE(onB.until("\"connected\"", 10s)) << onB.text;
  stream tab(a.port, place + ".vasp/here/tab-a");
  ASSERT_TRUE(tab.until("\"connected\"", 10s)) << tab.text;
  auto pointed = call(a.port, "PUT", place + ".vasp/here/tab-a", R"({"at":"readme.md","active":true})");
  ASSERT_TRUE(pointed);
  EXPECT_EQ(pointed->status, 204);
  std::string tabOnCloud = vasp::tabID("tab-a");
  EXPECT_TRUE(waitFor([&] {
    pump(onB.s, onB.text, 50);
    auto at = onB.text.find("\"id\":\"" + tabOnCloud + "\"");
    return at != std::string::npos && onB.text.find("\"at\":\"readme.md\"", at) != std::string::npos;
  }, 30s)) << "a's tab and its cursor reach b through the cloud: " << onB.text;

  // A chat started on one machine is answered from the other: each message reaches the other's page.
  stream onA(a.port, place);
  ASSERT_TRUE(onA.until("\"connected\"", 10s)) << onA.text;
  auto [chatStatus, chat] = a.vasp(a.house("ann") / "plan", {"chat", "shall", "we", "start?"});
  ASSERT_EQ(chatStatus, 0) << chat;
  EXPECT_TRUE(onB.until("\"type\":\"chat\"", 30s)) << onB.text;
  auto listed = call(b.port, "GET", place + ".vasp/chats/", "", "", "Accept: application/json\r\n");
  ASSERT_TRUE(listed && listed->status == 200);
  auto rows = vasp::parseJSON(listed->body);
  ASSERT_TRUE(rows && rows->is_object() && !rows->at("rows").as_array().empty()) << listed->body;
  std::string chatID(rows->at("rows").as_array()[0].at("id").as_string());
  onA.text.clear();
  auto [sayStatus, said] = b.vasp(b.house("ann") / "plan", {"say", chatID, "yes,", "now"});
  EXPECT_EQ(sayStatus, 0) << said;
  EXPECT_TRUE(onA.until("\"type\":\"chat\"", 30s)) << "b's answer reaches a's page: " << onA.text;
  // a's page then reads the chat's messages through its own checkout, as the cloud holds them.
  std::string messages = place + ".vasp/chats/" + chatID + "/";
  auto mirrored = call(a.port, "GET", messages, "", "", "Accept: application/json\r\n");
  auto held = call(cl.port, "GET", messages, "", a.token, "Accept: application/json\r\n");
  ASSERT_TRUE(mirrored && held);
  EXPECT_EQ(mirrored->status, 200) << mirrored->body;
  EXPECT_EQ(place::names(mirrored->body), place::names(held->body));
  EXPECT_EQ(place::names(held->body).size(), 3u) << "chat.json, a's question and b's answer: " << held->body;

  // An edit in a's checkout, committed and pushed with plain git, reaches b's checkout and stream.
  fs::path work = a.house("ann") / "plan";
  spill(work / "readme.md", "# Plan, pushed\n");
  ASSERT_EQ(cl.git({"commit", "-qam", "pushed from a"}, "", "", work.string())->status, 0);
  auto pushed = cl.git({"push", "-q", "quorbel", "HEAD:main"}, "ann", a.token, work.string());
  ASSERT_TRUE(pushed && pushed->status == 0) << (pushed ? pushed->err : "");
  EXPECT_TRUE(waitFor([&] { return slurp(cl.data / "ann/plan/readme.md") == "# Plan, pushed\n"; }, 30s));
  fs::path there = b.house("ann") / "plan";
  EXPECT_TRUE(waitFor([&] { return slurp(there / "readme.md") == "# Plan, pushed\n"; }, 30s))
      << "b's checkout is brought up to the push";
  EXPECT_TRUE(onB.until("\"paths\":[\"readme.md\"]", 30s) && onB.text.find("\"type\":\"tree\"") != std::string::npos)
      << "b's pages are told what the push changed: " << onB.text;
}

TEST_F(houses, renamesAndDeletesOnTheCloudFollowTheHousesFoldersWhileItIsOpen) {
  machine a;
  signedIn(a);
  fs::path house = a.house("ann");
  for (auto name : {"plan", "old", "kept"}) {
    repoOnCloud(a.token, name, std::string(name) + "\n");
    auto got = a.verb("reveal", std::string("ann/") + name);
    ASSERT_TRUE(got && got->status == 204) << (got ? got->body : "no answer");
  }
  std::string id = gitConfig(house / "plan", "quorbel.id");

  // A page has the house open: its stream carries the cloud's news about the account.
  stream onHouse(a.port, "/api/users/ann/file/me/", a.token);
  ASSERT_TRUE(onHouse.until("\"connected\"", 10s)) << onHouse.text;
  auto moved = call(cl.port, "MOVE", "/api/users/ann/file/me/plan", "renamed", a.token);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->status, 204) << moved->body;
  auto dropped = call(cl.port, "DELETE", "/api/users/ann/file/me/old", "", a.token);
  ASSERT_TRUE(dropped);
  ASSERT_EQ(dropped->status, 204) << dropped->body;

  EXPECT_TRUE(waitFor([&] { return fs::exists(house / "renamed/readme.md"); }, 30s)) << "the folder follows the rename";
  EXPECT_FALSE(fs::exists(house / "plan"));
  EXPECT_TRUE(waitFor([&] { return gitConfig(house / "renamed", "remote.quorbel.url") == cl.gitURL("ann/renamed"); }))
      << "and its remote with it: " << gitConfig(house / "renamed", "remote.quorbel.url");
  EXPECT_EQ(gitConfig(house / "renamed", "quorbel.id"), id) << "its identity, and so its pages, stay";
  EXPECT_TRUE(waitFor([&] { return !a.called("gio").empty(); }, 30s)) << "the deleted one goes to the trash";
  EXPECT_EQ(a.called("gio"), "trash\n--\n" + (house / "old").string() + "\n");
  EXPECT_EQ(slurp(house / "kept/readme.md"), "kept\n") << "one still listed is never touched";
}

TEST_F(houses, aRevokedTokenFailsCleanlyAndDeletesNothing) {
  machine a;
  signedIn(a);
  fs::path house = a.house("ann");
  repoOnCloud(a.token, "plan", "# Plan\n");
  auto got = a.verb("reveal", "ann/plan");
  ASSERT_TRUE(got && got->status == 204) << (got ? got->body : "no answer");

  // Pages ask who is signed in by opening the account: its card carries `me` while the token holds.
  auto whoAmI = [&] { return call(a.port, "POST", "/open", "@ann", a.token, "Accept: application/json\r\n"); };
  auto before = whoAmI();
  ASSERT_TRUE(before && before->status == 200);
  EXPECT_NE(before->body.find("\"me\":{"), std::string::npos) << before->body;

  auto out = call(a.port, "POST", "/api/logout", "", a.token);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->status, 204);
  auto after = whoAmI();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200) << "the house still opens here";
  EXPECT_EQ(after->body.find("\"me\""), std::string::npos) << "but signs nobody in: " << after->body;

  // Requests to the cloud fail as refusals, not as crashes or empty successes.
  auto opened = call(a.port, "POST", "/open", "ann/other", a.token);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 404);
  auto fetched = a.verb("reveal", "ann/other");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 500);
  EXPECT_FALSE(fs::exists(house / "other"));

  // Nothing here is deleted or moved: the checkout, its link and its files stay, and the local place
  // still serves them.
  EXPECT_EQ(slurp(house / "plan/readme.md"), "# Plan\n");
  EXPECT_EQ(gitConfig(house / "plan", "remote.quorbel.url"), cl.gitURL("ann/plan"));
  EXPECT_EQ(a.called("gio"), "") << "nothing went to the trash";
  auto [status, read] = a.vasp(house / "plan", {"readme.md"});
  EXPECT_EQ(status, 0) << read;
  EXPECT_EQ(read, "# Plan\n");
  auto listed = call(a.port, "GET", "/api/users/ann/file/me/", "", a.token, "Accept: application/json\r\n");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_NE(listed->body.find("\"plan\""), std::string::npos) << listed->body;
}

}  // namespace
