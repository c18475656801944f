// Sign-in in process: codes and their limits, tokens kept as digests, the three routes, and the
// checks on addresses and names.
#include "sidecar/sign_in.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/json.h"
#include "base/recorder.h"
#include "tests/temp_folder.h"

namespace vasp {
namespace {

using namespace std::chrono_literals;

TEST(cleanEmail, lowerCasesGoodAddressesAndRefusesTheRest) {
  // The inputs are string_views so the last row, given an explicit length of 8, carries its NUL
  // byte into cleanEmail instead of ending after "a".
  struct {
    std::string_view in, want;
  } cases[] = {
      {" Ann@Example.COM ", "ann@example.com"}, {"a+b@x.io", "a+b@x.io"},
      {"", ""}, {"ann", ""}, {"@x.io", ""}, {"a@b@x.io", ""}, {"a@x", ""}, {"a@.x.io", ""},
      {"a@x..io", ""}, {"a b@x.io", ""}, {"../a@x.io", ""}, {"a\\b@x.io", ""}, {"a@x.io\n", "a@x.io"},
      {"a\n@x.io", ""}, {"\"a\"@x.io", ""}, {std::string_view("a\0b@x.io", 8), ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanEmail(c.in), c.want);
  }
  // 250 letters plus "@x.io" make a 255-character address, whose form matches the good cases, so
  // it is refused for its length alone.
  EXPECT_EQ(cleanEmail(std::string(250, 'a') + "@x.io"), "");
}

TEST(codeBook, aCodeIsSpentOnceExpiresAndSurvivesFourWrongTriesButNotFive) {
  codeBook codes;
  auto t = signClock::now();
  std::string code = codes.give("a@x.io", t);
  ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
  // The wrong code is picked to differ from the real one, so the test holds even when give happens
  // to draw "000000".
  std::string wrong = code == "000000" ? "000001" : "000000";

  // Wrong tries are counted against the code. Four leave it usable, while the fifth wrong try
  // below locks it.
  for (int i = 0; i < 4; i++) EXPECT_FALSE(codes.take("a@x.io", wrong, t));
  EXPECT_TRUE(codes.take("a@x.io", code, t)) << "four wrong tries leave the right code good";
  EXPECT_FALSE(codes.take("a@x.io", code, t)) << "a code is spent by its use";

  code = codes.give("a@x.io", t);
  for (int i = 0; i < 5; i++) EXPECT_FALSE(codes.take("a@x.io", wrong, t));
  EXPECT_FALSE(codes.take("a@x.io", code, t)) << "after five wrong tries the right code fails too";

  code = codes.give("a@x.io", t);
  // Expiry is exclusive at the edge: a code taken exactly codeBook::life after it was given fails,
  // while one taken a second earlier, below, still succeeds.
  EXPECT_FALSE(codes.take("a@x.io", code, t + codeBook::life)) << "an expired code fails";
  code = codes.give("a@x.io", t);
  EXPECT_FALSE(codes.take("b@x.io", code, t)) << "a code is good for its own address only";
  EXPECT_TRUE(codes.take("a@x.io", code, t + codeBook::life - 1s));
}

TEST(rateLimit, countsPerKeyWithinItsWindow) {
  // rateLimit(2, 60s) allows two events per key in a 60-second window. "a" at t and t+1s pass, the
  // third at t+2s is refused, "b" keeps its own count, and by t+61s the event at t has aged out.
  rateLimit limit(2, std::chrono::seconds(60));
  auto t = signClock::now();
  EXPECT_TRUE(limit.allow("a", t));
  EXPECT_TRUE(limit.allow("a", t + 1s));
  EXPECT_FALSE(limit.allow("a", t + 2s));
  EXPECT_TRUE(limit.allow("b", t + 2s));
  EXPECT_TRUE(limit.allow("a", t + 61s)) << "the first event has left the window";
}

TEST(tokenBook, keepsOnlyDigestsAndForgetsRevokedTokens) {
  tempFolder root;
  std::filesystem::create_directories(root / ".users");
  tokenBook book(root / ".users");
  // Two tokens for ann and one for bob; ann's two land in the same file as two lines.
  auto a = book.issue("ann"), b = book.issue("ann"), c = book.issue("bob");
  ASSERT_TRUE(a && b && c);
  // 43 is the length of 256 bits written in unpadded base64, as 256 / 6 rounds up to 43.
  EXPECT_GE(a->size(), 43u) << "at least 256 random bits";
  EXPECT_NE(*a, *b);
  std::string kept = readFile(root / ".users/ann.tokens");
  // Searching the stored text for the token checks that only a digest of it is kept.
  EXPECT_EQ(kept.find(*a), std::string::npos) << "the token itself is never stored";
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2);

  // A fresh book reads what the last one kept, as a restarted cloud does.
  tokenBook again(root / ".users");
  EXPECT_EQ(again.whose(*a), "ann");
  EXPECT_EQ(again.whose(*c), "bob");
  // Lookups match the whole token: a token with one extra character, or an empty one, belongs to
  // no one.
  EXPECT_EQ(again.whose("x" + *a), "");
  EXPECT_EQ(again.whose(""), "");

  // revoke drops one token and leaves ann's other one good; revokeAll then drops every token of
  // ann while bob's stays.
  ASSERT_TRUE(again.revoke(*a));
  EXPECT_EQ(again.whose(*a), "");
  EXPECT_EQ(again.whose(*b), "ann");
  ASSERT_TRUE(again.revokeAll("ann"));
  EXPECT_EQ(again.whose(*b), "");
  EXPECT_EQ(again.whose(*c), "bob");

  // Deleting an account's files signs it out, even for a book that had read them.
  std::filesystem::remove(root / ".users/bob.tokens");
  // whose notices the removed file although this book had already read it, so lookups do not rest
  // only on what was read at start.
  EXPECT_EQ(again.whose(*c), "");
}

// signInTest runs the routes over fake accounts held in a map.
class signInTest : public ::testing::Test {
 protected:
  // SetUp wires the account callbacks to two in-memory maps. emails maps an address to its user
  // name and receives new accounts from create, and sent catches each mailed code by address so
  // tests can read it back.
  void SetUp() override {
    std::filesystem::create_directories(root / ".users");
    accountLinks links;
    // The contains check comes first so that looking up an unknown address does not insert an
    // empty entry through operator[].
    links.userByEmail = [this](const std::string& e) { return emails.contains(e) ? emails[e] : ""; };
    links.userExists = [this](const std::string& n) {
      return std::any_of(emails.begin(), emails.end(), [&](auto& e) { return e.second == n; });
    };
    // Names must be non-empty and only letters and digits, so "Ann!" is refused while "ann" and
    // "newbie" pass.
    links.validName = [](const std::string& n) {
      return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return std::isalnum(c); });
    };
    links.create = [this](const std::string& n, const std::string& e) -> result<> {
      emails[e] = n;
      return {};
    };
    // joined records "name email" for each call, letting a test check which sign-ups reached it.
    links.joinInvited = [this](const std::string& n, const std::string& e) { joined.push_back(n + " " + e); };
    links.sendCode = [this](const std::string& e, const std::string& c) { sent[e] = c; };
    signs = std::make_unique<signIn>(root / ".users", links);
    // now is a member the clock reads on each call, so a test moves time forward by adding to it,
    // as the rate-limit test does with ten minutes.
    signs->now = [this] { return now; };
  }

  struct answer {
    int code;
    std::string body;
    boost::json::value json;
  };
  // call sends a POST to one of the three routes from a given client address, adding a Bearer
  // header only for a non-empty token. Any route other than /api/token and /api/login goes to
  // logout.
  answer call(std::string_view route, std::string body, std::string token = "", std::string remote = "10.0.0.1:5000") {
    auto r = record("POST", std::string(route), std::move(body));
    r.req.remote = remote;
    if (!token.empty()) r.req.head.set("Authorization", "Bearer " + token);
    if (route == "/api/token") signs->token(*r.res, r.req);
    else if (route == "/api/login") signs->login(*r.res, r.req);
    else signs->logout(*r.res, r.req);
    // The response is ended before its recorded code and body are read. A body that does not parse
    // leaves json null.
    r.res->end();
    answer a{r.rec->code, r.rec->out, nullptr};
    if (auto v = parseJSON(a.body)) a.json = *v;
    return a;
  }
  // login returns the issued token on a 200 and the empty string otherwise; an omitted name is
  // sent as "" in the body.
  std::string login(const std::string& email, const std::string& code, const std::string& name = "") {
    auto a = call("/api/login", R"({"email":")" + email + R"(","code":")" + code + R"(","name":")" + name + "\"}");
    return a.code == 200 ? std::string(a.json.at("token").as_string()) : "";
  }

  tempFolder root;
  std::map<std::string, std::string> emails, sent;
  std::vector<std::string> joined;
  signClock::time_point now = signClock::now();
  std::unique_ptr<signIn> signs;
};

TEST_F(signInTest, aNewAddressSignsUpWithItsCodeAndAName) {
  // The address is asked in mixed case, and the code is mailed to its lower-cased form.
  auto asked = call("/api/token", R"({"email":"Ann@X.io"})");
  ASSERT_EQ(asked.code, 200) << asked.body;
  EXPECT_EQ(asked.body, "{\"new\":true}\n");
  ASSERT_TRUE(sent.contains("ann@x.io"));

  EXPECT_EQ(call("/api/login", R"({"email":"ann@x.io","code":")" + sent["ann@x.io"] + R"(","name":"Ann!"})").code, 400)
      << "a bad name is refused before the code is spent";
  auto in = call("/api/login", R"({"email":"ann@x.io","code":")" + sent["ann@x.io"] + R"(","name":"ann"})");
  ASSERT_EQ(in.code, 200) << in.body;
  EXPECT_EQ(in.json.at("username"), "ann");
  std::string token(in.json.at("token").as_string());
  EXPECT_EQ(emails["ann@x.io"], "ann");
  // joinInvited ran once, with the new name and the cleaned address.
  EXPECT_EQ(joined, std::vector<std::string>{"ann ann@x.io"});

  auto r = record("GET", "/");
  r.req.head.set("Authorization", "Bearer " + token);
  // caller maps the request's Bearer token back to the account.
  EXPECT_EQ(signs->caller(r.req), "ann");

  // Signing in again answers "new": false and keeps the page's own token when it is still good.
  EXPECT_EQ(call("/api/token", R"({"email":"ann@x.io"})").body, "{\"new\":false}\n");
  // No name is sent because the account already exists.
  auto again = call("/api/login", R"({"email":"ann@x.io","code":")" + sent["ann@x.io"] + R"(","token":")" + token + "\"}");
  ASSERT_EQ(again.code, 200);
  EXPECT_EQ(again.json.at("token"), token.c_str());
  EXPECT_EQ(again.json.at("username"), "ann");
}

TEST_F(signInTest, takenNamesWrongCodesAndBadBodiesFail) {
  emails["bob@x.io"] = "bob";
  call("/api/token", R"({"email":"new@x.io"})");
  EXPECT_EQ(call("/api/login", R"({"email":"new@x.io","code":")" + sent["new@x.io"] + R"(","name":"bob"})").code, 409);
  // "12345x" counts as one wrong try at the code, since it cannot match a six-digit code.
  EXPECT_EQ(login("new@x.io", "12345x", "newbie"), "");
  // A body that is not JSON, and an address cleanEmail refuses, both give 400.
  EXPECT_EQ(call("/api/login", "not json").code, 400);
  EXPECT_EQ(call("/api/token", R"({"email":"nobody"})").code, 400);
  EXPECT_NE(login("new@x.io", sent["new@x.io"], "newbie"), "") << "a refused name and one wrong try leave the code good";
}

TEST_F(signInTest, logoutRevokesOneTokenOrEveryTokenOfTheAccount) {
  // Each login needs a fresh code, so one is asked before each. The later two send no name because
  // ann already exists.
  call("/api/token", R"({"email":"ann@x.io"})");
  std::string one = login("ann@x.io", sent["ann@x.io"], "ann");
  call("/api/token", R"({"email":"ann@x.io"})");
  std::string two = login("ann@x.io", sent["ann@x.io"]);
  call("/api/token", R"({"email":"ann@x.io"})");
  std::string three = login("ann@x.io", sent["ann@x.io"]);
  ASSERT_FALSE(one.empty() || two.empty() || three.empty());

  // Logout with one's token answers 204 and revokes that token alone, as checked straight on the
  // book through tokens().
  EXPECT_EQ(call("/api/logout", "", one).code, 204);
  EXPECT_EQ(signs->tokens().whose(one), "");
  EXPECT_EQ(signs->tokens().whose(two), "ann");
  EXPECT_EQ(call("/api/logout", "", one).code, 404) << "a revoked token is refused";
  // With {"all":true} the caller's token revokes every token of its account, so three goes too.
  EXPECT_EQ(call("/api/logout", R"({"all":true})", two).code, 204);
  EXPECT_EQ(signs->tokens().whose(three), "");
}

TEST_F(signInTest, asksAndAttemptsAreLimitedPerAddressAndPerClient) {
  // Five asks for one address pass within the window; the sixth is refused although it comes from
  // another client.
  for (int i = 0; i < 5; i++) EXPECT_EQ(call("/api/token", R"({"email":"ann@x.io"})").code, 200);
  EXPECT_EQ(call("/api/token", R"({"email":"ann@x.io"})", "", "10.0.0.2:1").code, 429) << "per address";
  // bob from the first client still passes after five asks of its own, so that client's limit has
  // not been reached.
  EXPECT_EQ(call("/api/token", R"({"email":"bob@x.io"})").code, 200);
  // Moving the clock ten minutes puts the earlier asks outside the per-address window.
  now += std::chrono::minutes(10);
  EXPECT_EQ(call("/api/token", R"({"email":"ann@x.io"})").code, 200) << "the window has passed";

  // Thirty asks for thirty different addresses come from one host. Their answers are not checked,
  // as only the next ask matters.
  for (int i = 0; i < 30; i++) call("/api/token", R"({"email":"c)" + std::to_string(i) + R"(@x.io"})", "", "10.0.0.9:1");
  // That ask uses another port on the same host and a fresh address, yet is refused, so the client
  // is keyed without its port.
  EXPECT_EQ(call("/api/token", R"({"email":"d@x.io"})", "", "10.0.0.9:2").code, 429) << "per client address";

  for (int i = 0; i < 10; i++) call("/api/login", R"({"email":"e@x.io","code":"1","name":"eve"})", "", "10.0.1.1:1");
  call("/api/token", R"({"email":"e@x.io"})", "", "10.0.1.2:1");
  // The right code, sent from yet another host, is still refused. The earlier failed tries weigh
  // on this attempt although none was made against a real code.
  EXPECT_EQ(call("/api/login", R"({"email":"e@x.io","code":")" + sent["e@x.io"] + R"(","name":"eve"})", "", "10.0.1.3:1").code,
            429);
}

}  // namespace
}  // namespace vasp
