// Domains: names checked, taken and dropped against a real DNS server, and moved with renames.
#include "cloud/domains.h"

#include <gtest/gtest.h>

#include "cloud/service.h"
#include "tests/cloud/cloud_fixture.h"
#include "tests/cloud/dns_server.h"

namespace vasp {
namespace {

using namespace std::chrono_literals;

// The service is vasp.test at 127.0.0.9; here.test points at it, away.test elsewhere.
struct domainsTest : cloudTest {
  // One dnsmasq serves every test of the suite; it is started once and dropped after the last
  // test.
  static inline std::unique_ptr<dnsServer> dns;
  static void SetUpTestSuite() {
    // here.test matches the service's address, away.test does not, and six.test gives an IPv6
    // answer.
    dns = std::make_unique<dnsServer>(
        std::vector<std::string>{"here.test/127.0.0.9", "away.test/10.9.9.9", "six.test/::9"});
  }
  static void TearDownTestSuite() { dns.reset(); }

  repoLoc plans{"ann", "plans"};
  // Lookups go to the test server instead of the system resolver, and domain links are kept under
  // the data root.
  void SetUp() override {
    cloudTest::SetUp();
    serviceSettings s;
    s.domain = "vasp.test";
    s.address = "127.0.0.9";
    s.domains = root + "/.domains";
    s.resolver = dns->at;
    setService(s);
    plugDomains();
    account("ann");
    account("bob");
    repo("ann", "plans");
  }
  // The cloud hooks and the service settings are cleared before the store hooks are restored, so
  // no later test sees this suite's domain setup.
  void TearDown() override {
    auto& h = cloudHook();
    h.live = nullptr, h.retargetDomains = nullptr, h.domainsText = nullptr, h.domain = nullptr;
    setService({});
    cloudTest::TearDown();
  }
  // An empty result means the name was taken.
  std::string error(std::string_view d, const repoLoc& loc) {
    auto took = addRepoDomain(loc, d);
    return took ? "" : took.error().text();
  }
};

// Valid is the name's form alone; allowed is whether ann may hold it under the service domain, so
// bob.vasp.test is well formed but not hers, and a.b.vasp.test is more than one label below it.
TEST_F(domainsTest, namesAreCheckedAsDomainsAndAgainstTheServicesOwn) {
  struct {
    std::string d;
    bool valid, allowed;
  } cases[] = {
      {"a.com", true, true},          {"com", false, true},          {".a.com", false, true},
      {"a.com.", false, true},        {"a..com", false, true},       {"a/b.com", false, true},
      {"a\\b.com", false, true},      {"a b.com", false, true},      {"a\nb.com", false, true},
      {"vasp.test", false, true},     {"www.vasp.test", false, false}, {"ann.vasp.test", true, true},
      {"bob.vasp.test", true, false}, {"api.vasp.test", true, false}, {"a.b.vasp.test", true, false},
      {"new.vasp.test", true, true},  {std::string(250, 'a') + ".com", false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(validDomain(c.d), c.valid);
    EXPECT_EQ(subdomainAllowed(c.d, "ann"), c.allowed);
  }
  // Only a two-label name gets a www form; a name already starting with www and a three-label name
  // get "".
  EXPECT_EQ(wwwOf("here.test"), "www.here.test");
  EXPECT_EQ(wwwOf("www.test"), "");
  EXPECT_EQ(wwwOf("a.here.test"), "");
}

TEST_F(domainsTest, aNameIsLookedUpAtTheResolverAndComparedWithTheServicesAddress) {
  auto found = addressesOf("here.test", dns->at, 2s);
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(*found, std::vector<std::string>{"127.0.0.9"});
  // dnsmasq answers for names below a record too, so the www name points here.
  EXPECT_TRUE(domainPointsHere("www.here.test"));
  EXPECT_FALSE(domainPointsHere("away.test"));
  EXPECT_FALSE(domainPointsHere("nowhere.invalid"));
  // IPv6 addresses are compared as addresses, not as text.
  EXPECT_TRUE(sameAddress("::9", "0:0:0:0:0:0:0:9"));
  EXPECT_FALSE(sameAddress("::9", "127.0.0.9"));

  // A resolver that never answers fails within the limit.
  auto start = std::chrono::steady_clock::now();
  // Nothing listens on a newly freed UDP port, so only the 500 ms limit ends the wait.
  EXPECT_FALSE(addressesOf("here.test", "127.0.0.1:" + std::to_string(freeUdpPort()), 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Without the service's own address nothing points here.
  serviceSettings s = service();
  s.address = "";
  setService(s);
  EXPECT_FALSE(domainPointsHere("here.test"));
}

TEST_F(domainsTest, takingNamesFollowsTheRules) {
  EXPECT_EQ(error("api.vasp.test", plans), "domain not available");
  EXPECT_EQ(error("bob.vasp.test", plans), "domain not available");
  EXPECT_EQ(error("x.y.vasp.test", plans), "domain not available");
  EXPECT_EQ(error("a..test", plans), "invalid domain");
  EXPECT_EQ(error("away.test", plans), "point away.test at vasp.test first");
  EXPECT_FALSE(fs::exists(service().domains + "/away.test"));

  // A second name under the service's domain replaces the first; an apex brings its www name.
  EXPECT_EQ(error("ann.vasp.test", plans), "");
  // The name is trimmed and lowercased, and plans.vasp.test replaces ann.vasp.test.
  EXPECT_EQ(error(" Plans.VASP.test ", plans), "");
  EXPECT_EQ(error("here.test", plans), "");
  EXPECT_EQ(repoDomainNames(plans), (std::vector<std::string>{"here.test", "plans.vasp.test", "www.here.test"}));
  EXPECT_EQ(fs::read_symlink(service().domains + "/here.test").string(), root + "/ann/plans@main");
  // plans.vasp.test has no record at the test server, so it is marked unresolved.
  EXPECT_EQ(domainsText(plans), "here.test main\nplans.vasp.test main unresolved\nwww.here.test main\n");
  EXPECT_EQ(siteOf(plans), "here.test");

  repo("bob", "site");
  // A name held by one repository cannot be taken by another.
  EXPECT_EQ(error("here.test", {"bob", "site"}), "domain already in use");
  auto notHis = removeRepoDomain({"bob", "site"}, "here.test");
  ASSERT_FALSE(notHis);
  EXPECT_EQ(notHis.error().text(), "not yours");

  // Removal ignores case and takes the www name with the apex.
  ASSERT_TRUE(removeRepoDomain(plans, "HERE.test"));
  EXPECT_EQ(repoDomainNames(plans), std::vector<std::string>{"plans.vasp.test"});
}

TEST_F(domainsTest, domainsFollowRenamesKeepTheirBranchAndStopWithTheRepository) {
  ASSERT_TRUE(addBranch({"ann", "plans@dev"}));
  ASSERT_EQ(error("here.test", {"ann", "plans@dev"}), "");
  ASSERT_EQ(error("plans.vasp.test", plans), "");
  // Moving the head leaves each link on the branch it was taken with.
  ASSERT_TRUE(moveHead(plans, "dev"));
  EXPECT_EQ(repoDomainLinks(plans), (std::map<std::string, std::string>{
                                        {"here.test", "dev"}, {"plans.vasp.test", "main"}, {"www.here.test", "dev"}}));

  // A rename carries every link, branch and all, to the new location and leaves none under the old
  // one.
  ASSERT_TRUE(renameRepo("ann", "plans", "notes"));
  EXPECT_TRUE(repoDomainNames(plans).empty());
  EXPECT_EQ(repoDomainLinks({"ann", "notes"}), (std::map<std::string, std::string>{
                                                   {"here.test", "dev"}, {"plans.vasp.test", "main"}, {"www.here.test", "dev"}}));
  EXPECT_EQ(fs::read_symlink(service().domains + "/here.test").string(), root + "/ann/notes@dev");

  ASSERT_TRUE(deleteRepo({"ann", "notes"}));
  // Deleting the repository drops all of its domains.
  EXPECT_TRUE(domainMap().empty());
}

TEST_F(domainsTest, onlyOwnersTakeDomainsThroughTheSharingPath) {
  account("cat");
  member(plans, "cat:edit");
  // A member with edit rights is still answered 404 when taking a domain; only the owner may.
  EXPECT_EQ(askPlace("ann/plans", "cat", "PUT", ".vasp/domains/ann.vasp.test").code, 404);
  EXPECT_EQ(askPlace("ann/plans", "ann", "PUT", ".vasp/domains/ann.vasp.test").code, 204);
  auto refused = askPlace("ann/plans", "ann", "PUT", ".vasp/domains/api.vasp.test");
  // A refused name comes back as 400 with the error text as the body.
  EXPECT_EQ(refused.code, 400);
  EXPECT_EQ(refused.body, "domain not available\n");
  // A member may read the list.
  EXPECT_EQ(askPlace("ann/plans", "cat", "GET", ".vasp/domains").body, "ann.vasp.test main unresolved\n");
  EXPECT_EQ(askPlace("ann/plans", "ann", "DELETE", ".vasp/domains/ann.vasp.test").code, 204);
  EXPECT_EQ(askPlace("ann/plans", "ann", "GET", ".vasp/domains").body, "");
}

}  // namespace
}  // namespace vasp
