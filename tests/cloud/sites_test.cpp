// Sites: live domains answered with their branch's pages, and the page views they count.
#include "cloud/sites.h"

#include <gtest/gtest.h>

#include "cloud/domains.h"
#include "cloud/service.h"
#include "cloud/visits.h"
#include "tests/cloud/cloud_fixture.h"

namespace vasp {
namespace {

struct sitesTest : cloudTest {
  repoLoc plans{"ann", "plans"};
  void SetUp() override {
    cloudTest::SetUp();
    serviceSettings s;
    s.domain = "vasp.test";
    s.domains = root + "/.domains";
    setService(s);
    plugDomains();
    account("ann");
    repo("ann", "plans", "index.html", "home\n");
    std::string d = repoDir(plans);
    writeFile(d + "/about.html", "about\n");
    writeFile(d + "/docs/index.html", "docs\n");
    writeFile(d + "/404.html", "lost\n");
    writeFile(d + "/style.css", "p{}\n");
    gitIn(d, {"add", "-A"});
    gitIn(d, {"commit", "-q", "-m", "pages"});
    ASSERT_TRUE(addRepoDomain(plans, "plans.vasp.test"));
  }
  void TearDown() override {
    auto& h = cloudHook();
    // These hooks are reset to null so no later test inherits them.
    h.live = nullptr, h.retargetDomains = nullptr, h.domainsText = nullptr, h.domain = nullptr;
    setService({});
    cloudTest::TearDown();
  }
  // get asks host for target as a browser would; code 0 means the site did not answer.
  answer get(const std::string& host, const std::string& target, const std::string& method = "GET",
             const std::vector<std::pair<std::string, std::string>>& head = {}) {
    // The flag starts true, so it reads false only when serveSite declines the host; a code of 0
    // then tells "not a site" apart from a site's own 404.
    bool served = true;
    auto a = ask(method, target, "",
                 [&](response& w, request& r) {
                   r.host = host;
                   // Every request comes from this one address, so in the visit counts only the
                   // User-Agent tells visitors apart.
                   r.remote = "10.0.0.7:40000";
                   served = serveSite(w, r);
                 },
                 head);
    if (!served) a.code = 0;
    return a;
  }
};

TEST_F(sitesTest, aLiveDomainAnswersItsBranchsPages) {
  const std::vector<std::pair<std::string, std::string>> browser{{"Accept", "text/html"}};
  struct {
    std::string target;
    int code;
    std::string body;
  } cases[] = {
      {"/", 200, "home\n"},           {"/about", 200, "about\n"},  {"/about.html", 200, "about\n"},
      {"/docs/", 200, "docs\n"},      {"/docs", 200, "docs\n"},    {"/style.css", 200, "p{}\n"},
      {"/missing", 404, "lost\n"},    {"/.git/config", 404, "404 page not found\n"},
      {"/docs/../../x", 404, "404 page not found\n"},
      {"/.vasp/members", 404, "404 page not found\n"},
      {"/index.html@log", 200, "home\n"},  // the file as it is now: a site shows no history
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The mixed-case host with a port still matches plans.vasp.test.
    auto a = get("Plans.VASP.test:8443", c.target, "GET", browser);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.body, c.body);
  }
  EXPECT_EQ(get("plans.vasp.test", "/about", "PUT").code, 405);
  // Hosts with no domain added, including a bare address, are not answered as sites.
  EXPECT_EQ(get("other.vasp.test", "/").code, 0);
  EXPECT_EQ(get("127.0.0.1:7334", "/").code, 0);
}

TEST_F(sitesTest, aDomainKeepsServingTheBranchItWasAddedOn) {
  ASSERT_TRUE(addBranch({"ann", "plans@dev"}));
  writeFile(repoDir({"ann", "plans@dev"}) + "/index.html", "dev home\n");
  gitIn(repoDir({"ann", "plans@dev"}), {"commit", "-qam", "dev"});
  ASSERT_TRUE(addRepoDomain({"ann", "plans@dev"}, "dev.vasp.test"));
  EXPECT_EQ(get("dev.vasp.test", "/").body, "dev home\n");
  // Moving the repository's head to dev changes neither domain: each keeps the branch it was added
  // on.
  ASSERT_TRUE(moveHead(plans, "dev"));
  EXPECT_EQ(get("dev.vasp.test", "/").body, "dev home\n");
  EXPECT_EQ(get("plans.vasp.test", "/").body, "home\n");
}

TEST_F(sitesTest, pageViewsAreCountedAndAssetsAreNot) {
  const std::vector<std::pair<std::string, std::string>> firefox{{"User-Agent", "firefox"}},
      linked{{"User-Agent", "firefox"}, {"Referer", "https://news.example/today"}},
      inside{{"User-Agent", "firefox"}, {"Referer", "https://plans.vasp.test/"}},
      other{{"User-Agent", "curl"}};
  get("plans.vasp.test", "/", "GET", linked);
  get("plans.vasp.test", "/about", "GET", inside);
  get("plans.vasp.test", "/style.css", "GET", firefox);
  get("plans.vasp.test", "/about", "HEAD", firefox);
  get("plans.vasp.test", "/", "GET", other);
  // All four firefox requests share one address and agent, and curl differs by agent, so there are
  // 2 people. "/" counts twice (linked and curl) and "/about" once. The stylesheet and the HEAD
  // request add no page.
  EXPECT_EQ(peopleToday(plans), 2);
  // The first 10 characters of the visits text are the date of its newest day, which is today's.
  auto d = readVisitDay(plans, visitsText(plans).substr(0, 10));
  EXPECT_EQ(d.pages, (std::map<std::string, int64_t>{{"/", 2}, {"/about", 1}}));
  // The referer from the site itself is not counted as a source, so only news.example appears.
  EXPECT_EQ(d.from, (std::map<std::string, int64_t>{{"news.example", 1}}));
}

}  // namespace
}  // namespace vasp
