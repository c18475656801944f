// Mail against a real SMTP server the test starts (aiosmtpd with STARTTLS and AUTH over TLS only).
#include "cloud/mail.h"

#include <gtest/gtest.h>

#include "cloud/hooks.h"
#include "cloud/service.h"
#include "tests/cloud/cloud_fixture.h"
#include "tests/cloud/mail_server.h"

namespace vasp {
namespace {

using namespace std::chrono_literals;

// mailTest points the mail settings at a fresh server for each test.
struct mailTest : cloudTest {
  // Each test gets a server of its own. Its port and certificate feed the environment below, and
  // mails() only holds messages from that test.
  mailServer server;
  void SetUp() override {
    cloudTest::SetUp();
    // The SMTP settings come from the environment each time mail is sent, which is why the failure
    // test can change them between calls. SMTP_CA names the server's own certificate, so TLS
    // verification accepts it.
    setenv("SMTP_HOST", "127.0.0.1", 1);
    setenv("SMTP_PORT", server.port.c_str(), 1);
    setenv("SMTP_USER", "mailer", 1);
    setenv("SMTP_PASS", "s3cret", 1);
    setenv("SMTP_CA", server.cert.c_str(), 1);
    setenv("MAIL_FROM", "cloud@vasp.test", 1);
    serviceSettings s;
    s.web = "https://vasp.test";
    setService(s);
    plugMail();
  }
  void TearDown() override {
    // Every variable is removed and both hooks are cleared, so a later test never sends through a
    // server that has already shut down.
    for (auto* v : {"SMTP_HOST", "SMTP_PORT", "SMTP_USER", "SMTP_PASS", "SMTP_CA", "MAIL_FROM"}) unsetenv(v);
    cloudHook().sendInvite = nullptr;
    cloudHook().sendAsk = nullptr;
    cloudTest::TearDown();
  }
};

// mailText takes the display name, sender, reply-to, recipient, subject and body in that order,
// and an empty reply-to leaves the Reply-To header out. Every header ends in CRLF, and the body
// follows the blank line unchanged.
TEST(mailText, buildsHeadersWithCRLFAndKeepsLineBreaksOutOfThem) {
  EXPECT_EQ(mailText("quorbel", "a@x.test", "", "b@y.test", "hi", "body\r\n"),
            "From: quorbel <a@x.test>\r\nTo: b@y.test\r\nSubject: hi\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n\r\nbody\r\n");
  // The CR and the LF in the subject each become a space, so "Ann\r\nBcc: ..." turns into "Ann
  // Bcc: ..." with two spaces. The would-be Bcc line stays inside the Subject header and never
  // becomes a header of its own.
  EXPECT_EQ(mailText("quorbel", "a@x.test", "r@x.test", "b@y.test", "Ann\r\nBcc: c@z.test added you", "b"),
            "From: quorbel <a@x.test>\r\nReply-To: r@x.test\r\nTo: b@y.test\r\nSubject: Ann  Bcc: c@z.test added "
            "you\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nb");
}

TEST_F(mailTest, anInvitationToAnAddressWithoutAccountIsMailedOverTLSWithAuth) {
  account("ann");
  ASSERT_TRUE(setFullName("ann", "Ann Lee"));
  repo("ann", "plans");
  auto a = share({"ann", "plans"}, "ann", "Bob@Else.test", "edit");
  ASSERT_EQ(a.status, 204) << a.message;
  auto got = server.mails(1);
  ASSERT_EQ(got.size(), 1u);
  // Each recorded mail is the envelope (from, to, the user that authenticated), a blank line, and
  // then the raw message. The "auth mailer" line shows that the login succeeded.
  EXPECT_EQ(got[0],
            "from cloud@vasp.test\nto bob@else.test\nauth mailer\n\n"
            "From: quorbel <cloud@vasp.test>\r\nTo: bob@else.test\r\nSubject: Ann Lee invited you to plans on "
            "quorbel\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
            "Ann Lee invited you to plans on quorbel.\r\n\r\nhttps://vasp.test/ann/plans\r\n\r\n"
            "sign in with this email address.\r\n");
}

TEST_F(mailTest, sharingAnAccountWithAMemberNamesTheAccountAndLinksToIt) {
  account("ann");
  account("bob");
  // An empty repository part shares the whole account. Bob has an account, so the mail goes to his
  // account address and links to the account page.
  ASSERT_EQ(share({"ann", ""}, "ann", "bob", "view").status, 204);
  auto got = server.mails(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("to bob@example.com\n"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("Subject: ann added you to ann on quorbel\r\n"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("\r\n\r\nann added you to ann on quorbel.\r\n\r\nhttps://vasp.test/ann\r\n"), std::string::npos)
      << got[0];
}

TEST_F(mailTest, askingToJoinMailsEveryDoorkeeperWithAnAddress) {
  account("ann");
  account("cat");
  account("dan");
  // Eve is created with an empty address, so her ownership of plans cannot bring her a mail.
  ASSERT_TRUE(createAccount("eve", ""));
  repo("ann", "plans");
  member({"ann", "plans"}, "cat:edit");
  member({"ann", "plans"}, "eve:own");
  member({"ann", "plans"}, "dan:view");
  ASSERT_EQ(knock({"ann", "plans"}, "dan", true).status, 204);
  // Exactly two mails are sent, to ann (owner of the account) and cat (edit). Eve has no address
  // and dan only views.
  auto got = server.mails(2);
  ASSERT_EQ(got.size(), 2u);
  std::vector<std::string> to;
  for (auto& m : got) {
    // Only the envelope from/to lines are kept, and they are sorted before comparing because the
    // order of sending is not fixed.
    to.push_back(m.substr(0, m.find("\nauth")));
    EXPECT_NE(m.find("Subject: dan asked to join plans on quorbel\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("dan asked to join plans on quorbel.\r\n\r\nopen it to let them in:\r\nhttps://vasp.test/ann/plans\r\n"),
              std::string::npos)
        << m;
  }
  std::sort(to.begin(), to.end());
  EXPECT_EQ(to, (std::vector<std::string>{"from cloud@vasp.test\nto ann@example.com",
                                          "from cloud@vasp.test\nto cat@example.com"}));
}

TEST_F(mailTest, failuresComeBackAsErrorsAndAreLogged) {
  // With a wrong password the server refuses AUTH. sendMail returns an error and writes the reason
  // to stderr after a fixed prefix.
  setenv("SMTP_PASS", "wrong", 1);
  testing::internal::CaptureStderr();
  auto refused = sendMail("bob@else.test", "s", "b");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(refused);
  EXPECT_TRUE(log.starts_with("sendMail to bob@else.test failed: ")) << log;

  // With SMTP_PORT unset the port falls back to 587, and the connection error names it.
  unsetenv("SMTP_PORT");  // the default port, where nothing listens here
  setenv("SMTP_PASS", "s3cret", 1);
  auto nowhere = sendMail("bob@else.test", "s", "b");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().text().find("587"), std::string::npos) << nowhere.error().text();

  // Without a host nothing is attempted: the error is "mail not configured" and one line is
  // logged.
  unsetenv("SMTP_HOST");
  testing::internal::CaptureStderr();
  auto dropped = sendMail("bob@else.test", "s", "b");
  log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().text(), "mail not configured");
  EXPECT_EQ(log, "sendMail: SMTP_HOST unset, dropping mail to bob@else.test\n");
  // None of the three failed sends reached the server.
  EXPECT_TRUE(server.mails(0).empty());
}

TEST_F(mailTest, anUntrustedCertificateSendsNothing) {
  unsetenv("SMTP_CA");  // the server's certificate is its own, which the system's authorities do not know
  testing::internal::CaptureStderr();
  auto sent = sendMail("bob@else.test", "s", "b");
  // Stderr is captured only to keep the failure log out of the test output; its text is not
  // checked.
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace vasp
