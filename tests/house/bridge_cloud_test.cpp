// A checkout in a house bridged to the real `quorbel cloud` on loopback: a tab on the checkout is
// present on the cloud with the cursor it reports, the cloud's presence and chats come back into the
// local stream, a change made on the cloud is pulled into the checkout, and the chats read from the
// copy kept here once the cloud is gone.
#include <gtest/gtest.h>

#include <regex>

#include "base/json.h"
#include "base/recorder.h"
#include "house/bridge.h"
#include "house/cloud_link.h"
#include "house/keeper.h"
#include "house_fixture.h"
#include "live/presence.h"
#include "store/hooks.h"
#include "store/local_place.h"
#include "tests/house/cloud_house.h"

namespace vasp {
namespace {

// listener reads one stream on the cloud on a thread of its own, keeping every line.
struct listener {
  relayStop stop;
  std::mutex mu;
  std::string lines;
  std::thread t;
  listener(const std::string& url, const std::string& token) {
    t = std::thread([this, url, token] {
      readStream(url, token, stop, [] {}, [this](std::string_view l) {
        std::lock_guard g(mu);
        lines.append(l).append("\n");
      });
    });
  }
  ~listener() {
    stop.stop();
    t.join();
  }
  bool heard(const std::string& text) {
    std::lock_guard g(mu);
    return lines.find(text) != std::string::npos;
  }
};

// ann's house on this machine, bridged, holding her checkout of notes fetched from the cloud.
struct bridgedCloud : cloudHouse {
  std::string place, root, key;

  void SetUp() override {
    cloudHouse::SetUp();
    if (HasFatalFailure()) return;
    hooks().cloudBase = [o = origin] { return o; };
    localLink().token = [t = ann] { return t; };
    localLink().onCloud = [](const std::string& root) { return !cloudLine(root).empty(); };
    plugBridges();
    makeRepo("ann", "notes", ann);
    seed("ann", "notes", ann, {{"readme.md", "# notes\n"}});
    auto opened = call("POST", "/open", "ann/notes", ann);
    ASSERT_TRUE(opened && opened->status == 200);
    place = opened->body;
    auto h = addHouse("ann", ann);
    ASSERT_TRUE(h);
    ASSERT_TRUE(fetchRoot(h, "notes").has_value());
    auto here = openRoot(h->root + "/notes");
    ASSERT_TRUE(here);
    root = here->root;
    key = here->key;
  }

  recorded send(localPlace& p, const std::string& method, const std::string& path, const std::string& body = "") {
    auto r = record(method, "/" + path, body);
    servePlace(*r.res, r.req, p, path);
    r.res->end();
    return r;
  }
};

TEST_F(bridgedCloud, aCheckoutSharesPresenceChatsAndChangesWithTheCloud) {
  localPlace p(root, key);
  eventsSeen seen(key);
  auto page = record("GET", "/");
  page.req.head.set("Accept", "text/event-stream");
  p.events(*page.res, page.req, "tab1");
  ASSERT_TRUE(bridgedAway(key));

  // A tab on the cloud sees the local tab, and where it points once it says so.
  listener far(origin + place + "/.vasp/here/far", ann);
  std::string id = "\"id\":\"" + tabID("tab1") + "\"";
  ASSERT_TRUE(until([&] { return far.heard(id); }, 15s)) << "the local tab is present on the cloud";
  EXPECT_EQ(send(p, "PUT", ".vasp/here/tab1", R"({"at":"readme.md"})").rec->code, 204);
  EXPECT_TRUE(until([&] { return far.heard(id + R"(,"who":"ann","at":"readme.md")"); }, 15s));
  // ...and the local stream hears of the tab on the cloud through the bridge.
  ASSERT_TRUE(until([&] {
    seen.read();
    for (auto& e : seen.ofType("presence"))
      if (boost::json::serialize(e).find(tabID("far")) != std::string::npos) return true;
    return false;
  }, 15s));

  // A chat written here goes to the cloud, which signs and numbers it; its event comes back.
  ASSERT_EQ(send(p, "PUT", ".vasp/chats/c1/chat.json", R"({"state":"open","created":1})").rec->code, 204);
  ASSERT_EQ(send(p, "PUT", ".vasp/chats/c1/0000000000002-m1.json", R"({"role":"user","text":"hello there","ts":2})")
                .rec->code, 204);
  EXPECT_TRUE(until([&] {
    seen.read();
    for (auto& e : seen.ofType("chat"))
      if (e.contains("chat") && e.at("chat") == "c1") return true;
    return false;
  }, 15s));
  auto listed = send(p, "GET", ".vasp/chats");
  ASSERT_EQ(listed.rec->code, 200);
  EXPECT_NE(listed.rec->out.find(R"("number":1)"), std::string::npos) << listed.rec->out;

  // A push from elsewhere is announced by the cloud and pulled into the clean checkout.
  seed("ann", "notes", ann, {{"plan.md", "# plan\n"}});
  EXPECT_TRUE(until([&] { return fs::exists(root + "/plan.md"); }, 30s)) << "the checkout follows the cloud";

  // With the cloud gone, the chats still read from what was kept here; writes are refused.
  stopCloud();
  auto kept = send(p, "GET", ".vasp/chats");
  ASSERT_EQ(kept.rec->code, 200) << kept.rec->out;
  EXPECT_NE(kept.rec->out.find(R"("id":"c1")"), std::string::npos) << kept.rec->out;
  auto message = send(p, "GET", ".vasp/chats/c1/0000000000002-m1.json");
  EXPECT_EQ(message.rec->code, 200);
  EXPECT_NE(message.rec->out.find("hello there"), std::string::npos);
  auto refused = send(p, "PUT", ".vasp/chats/c1/0000000000003-m2.json", R"({"text":"later"})");
  EXPECT_EQ(refused.rec->code, 404);
  EXPECT_EQ(refused.rec->out, "not on the cloud yet\n");
  page.rec->leave();
  EXPECT_TRUE(until([&] { return !bridgedAway(key); }));
}

TEST_F(bridgedCloud, aPageOnTheHouseBringsItsFoldersInStepWithTheCloud) {
  auto h = houseOf("ann");
  ASSERT_TRUE(h);
  localPlace p(h->root, h->key);
  auto page = record("GET", "/");
  page.req.head.set("Accept", "text/event-stream");
  p.events(*page.res, page.req, "");
  EXPECT_TRUE(bridgedAway(h->key));
  auto moved = call("MOVE", "/api/users/ann/file/me/notes", "plans", ann);
  ASSERT_TRUE(moved && moved->status == 204) << (moved ? moved->body : "no answer");
  EXPECT_TRUE(until([&] { return fs::exists(h->root + "/plans/readme.md"); }, 30s)) << "renamed here too";
  EXPECT_FALSE(fs::exists(h->root + "/notes"));
  page.rec->leave();
}

TEST_F(bridgedCloud, aCheckoutRenamedOnTheCloudIsBridgedAgainWhenTheCloudComesBack) {
  localPlace p(root, key);
  eventsSeen seen(key);
  auto page = record("GET", "/");
  page.req.head.set("Accept", "text/event-stream");
  p.events(*page.res, page.req, "");
  auto heardChat = [&](std::string_view id, std::chrono::milliseconds limit = 20s) {
    return until([&] {
      seen.read();
      for (auto& e : seen.ofType("chat"))
        if (e.contains("chat") ? e.at("chat").as_string() == id : id.empty()) return true;
      return false;
    }, limit);
  };
  // Once the relay carries events (a chat written before it connected is not heard: write another),
  // the repository is renamed on the cloud and here.
  for (int i = 0;; i++) {
    std::string chat = "c0-" + std::to_string(i);
    ASSERT_EQ(call("PUT", place + "/.vasp/chats/" + chat + "/chat.json", R"({"state":"open"})", ann)->status, 204);
    if (heardChat(chat, 1s)) break;
    ASSERT_LT(i, 20) << "the relay never connected";
  }
  auto moved = call("MOVE", "/api/users/ann/file/me/notes", "plans", ann);
  ASSERT_TRUE(moved && moved->status == 204);
  follow(houseOf("ann"));
  ASSERT_TRUE(fs::exists(houseOf("ann")->root + "/plans/readme.md"));

  // The cloud restarts: every stream of it ends, and the relay connects again to the renamed place.
  stopCloud();
  startCloud();
  EXPECT_TRUE(heardChat("")) << "pages are told to reload the chats they may have missed";
  ASSERT_EQ(call("PUT", place + "/.vasp/chats/c9/chat.json", R"({"state":"open"})", ann)->status, 204);
  EXPECT_TRUE(heardChat("c9"));
  page.rec->leave();
}

}  // namespace
}  // namespace vasp
