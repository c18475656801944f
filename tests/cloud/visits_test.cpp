// Visit statistics: day files read and listed, visits recorded and people told apart within a day.
#include "cloud/visits.h"

#include <gtest/gtest.h>

#include "cloud/hooks.h"
#include "tests/cloud/cloud_fixture.h"

namespace vasp {
namespace {

using namespace std::chrono_literals;

struct visitsTest : cloudTest {
  repoLoc plans{"ann", "plans"};
  void SetUp() override {
    cloudTest::SetUp();
    account("ann");
    repo("ann", "plans");
  }
  void TearDown() override {
    visitClock() = [] { return std::chrono::system_clock::now(); };
    cloudHook().visitsText = nullptr;
    cloudHook().peopleToday = nullptr;
    cloudTest::TearDown();
  }
  void day(const std::string& name, const std::string& json) { writeFile(visitsDir(plans) + "/" + name, json); }
  // at sets the clock to noon UTC of a day in 2031 (day 1 is January 1st).
  void at(int dayOfYear) {
    auto noon = std::chrono::sys_days{std::chrono::year{2031} / 1 / 1} + std::chrono::days(dayOfYear - 1) + 12h;
    visitClock() = [noon] { return std::chrono::system_clock::time_point(noon); };
  }
};

TEST_F(visitsTest, theTextListsDaysNewestFirstWithPagesAndPlacesMostFirst) {
  EXPECT_EQ(visitsText(plans), "");
  day("2031-01-02.json", R"({"people":3,"pages":{"/a":5,"/b":2}})");
  day("2031-01-03.json", R"({"people":2,"pages":{"/z":1,"/y":1,"/x":4},"from":{"b.test":1,"a.test":1}})");
  day("2031-01-01.json", "{not json");
  EXPECT_EQ(visitsText(plans),
            "2031-01-03 2 people 6 pages\n  /x 4\n  /y 1\n  /z 1\n  from a.test 1\n  from b.test 1\n"
            "2031-01-02 3 people 7 pages\n  /a 5\n  /b 2\n"
            "2031-01-01 0 people 0 pages\n");
  auto d = readVisitDay(plans, "2031-01-02");
  EXPECT_EQ(d.people, 3);
  EXPECT_TRUE(d.from.empty());
}

TEST_F(visitsTest, aVisitorCountsOncePerDayAndTheDayFileKeepsNoAddress) {
  at(10);
  recordVisit(plans, "10.0.0.1 firefox", "/", "");
  recordVisit(plans, "10.0.0.1 firefox", "/about", "news.test");
  recordVisit(plans, "10.0.0.2 curl", "/", "news.test");
  EXPECT_EQ(peopleToday(plans), 2);
  EXPECT_EQ(peopleToday({"ann", "plans@dev"}), 2);  // one count for every branch of the repository
  EXPECT_EQ(readFile(visitsDir(plans) + "/2031-01-10.json"),
            "{\"people\":2,\"pages\":{\"/\":2,\"/about\":1},\"from\":{\"news.test\":2}}\n");

  // The next day starts from that day's file, and yesterday's visitor is a new person.
  day("2031-01-11.json", R"({"people":4})");
  at(11);
  EXPECT_EQ(peopleToday(plans), 4);
  recordVisit(plans, "10.0.0.1 firefox", "/", "");
  EXPECT_EQ(peopleToday(plans), 5);
  at(12);
  EXPECT_EQ(peopleToday(plans), 0);
}

TEST_F(visitsTest, editorsReadTheVisitsAndViewersDoNot) {
  plugVisits();
  account("bob");
  account("cat");
  member(plans, "bob:edit");
  member(plans, "cat:view");
  day("2031-01-02.json", R"({"people":1,"pages":{"/":1}})");
  auto seen = askPlace("ann/plans", "bob", "GET", ".vasp/visits");
  EXPECT_EQ(seen.code, 200);
  EXPECT_EQ(seen.body, "2031-01-02 1 people 1 pages\n  / 1\n");
  EXPECT_EQ(askPlace("ann/plans", "cat", "GET", ".vasp/visits").code, 404);
}

}  // namespace
}  // namespace vasp
