// The numbered log: numbering, trimming, replay windows and relayed events.
#include <gtest/gtest.h>

#include "live/events.h"

using namespace vasp;

// After 600 events only seq 89 to 600 stay: since 88 replays all 512, since 87 would need the
// trimmed 88, and since 700 is ahead, so both give ok false; current is 600 in every case.
TEST(events, numbersFromOneAndKeepsTheLast512) {
  std::string place = "p-numbers";
  for (int i = 0; i < 600; i++) emit(place, "tree", {{"paths", boost::json::array{"a.md"}}});
  struct {
    int64_t since;
    bool ok;
    size_t count;
    int64_t firstSeq;
  } cases[] = {
      {600, true, 0, 0},     // up to date: connected, no replay
      {88, true, 512, 89},   // the log starts right after
      {87, false, 0, 0},     // trimmed away: reset
      {700, false, 0, 0},    // ahead of this process: reset
      {599, true, 1, 600},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.since);
    auto got = logSince(place, c.since);
    EXPECT_EQ(got.current, 600);
    EXPECT_EQ(got.ok, c.ok);
    ASSERT_EQ(got.events.size(), c.count);
    if (c.count) {
      EXPECT_EQ(got.events.front().seq, c.firstSeq);
      EXPECT_EQ(got.events.back().seq, 600);
    }
  }
  EXPECT_EQ(logSince(place, 600).events.size(), 0u);
  EXPECT_EQ(logSince(place, 599).events[0].msg, R"({"paths":["a.md"],"seq":600,"type":"tree"})");
}

TEST(events, emptyPlaceChangesNothingAndFieldsCannotOverrideNumbering) {
  // An empty place adds no event, so its current stays 0.
  emit("", "tree");
  EXPECT_EQ(logSince("", 0).current, 0);
  // seq and type given as fields are replaced by the log's own, and the keys come out sorted.
  emit("p-override", "moved", {{"seq", 99}, {"type", "x"}, {"from", "a"}, {"to", "b"}});
  auto got = logSince("p-override", 0);
  ASSERT_EQ(got.events.size(), 1u);
  EXPECT_EQ(got.events[0].msg, R"({"from":"a","seq":1,"to":"b","type":"moved"})");
}

TEST(events, relayedEventsTakeTheLocalNumber) {
  emit("p-relay", "tree");
  // The relayed seq 4711 becomes the next local number, 2; the two bodies that are not objects add
  // no event.
  relayEvent("p-relay", R"({"type":"chat","seq":4711,"chat":"c1"})");
  relayEvent("p-relay", "not json");
  relayEvent("p-relay", "[1,2]");
  auto got = logSince("p-relay", 0);
  ASSERT_EQ(got.events.size(), 2u);
  EXPECT_EQ(got.events[1].msg, R"({"chat":"c1","seq":2,"type":"chat"})");
}

// The event's top-level keys come out sorted, while fields inside the records keep their order
// (name, dir, size).
TEST(events, anEventIsAMapButTheRecordsItHoldsKeepTheirOrder) {
  boost::json::object dirs;
  dirs["a"] = boost::json::array{boost::json::object{{"name", "x.md"}, {"dir", false}, {"size", 3}}};
  dirs["a/b"] = boost::json::array{};
  emit("p-records", "tree", {{"paths", boost::json::array{"a/x.md"}}, {"dirs", dirs}});
  relayEvent("p-records", R"({"type":"tree","seq":9,"dirs":{"z":[{"name":"q","dir":true}]}})");
  auto got = logSince("p-records", 0);
  ASSERT_EQ(got.events.size(), 2u);
  EXPECT_EQ(got.events[0].msg,
            R"({"dirs":{"a":[{"name":"x.md","dir":false,"size":3}],"a/b":[]},"paths":["a/x.md"],"seq":1,"type":"tree"})");
  EXPECT_EQ(got.events[1].msg, R"({"dirs":{"z":[{"name":"q","dir":true}]},"seq":2,"type":"tree"})");
}
