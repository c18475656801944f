// The cloud's mail and sites as a program: the sign-in code arrives by mail, a repository takes a
// domain under the service's own, and the domain answers with its pages over HTTP and over TLS with
// the site's own certificate.
#include <gtest/gtest.h>

#include <regex>

#include "base/json.h"
#include "base/process.h"
#include "tests/cloud/mail_server.h"
#include "tests/sidecar/run.h"

using namespace run;

namespace {

// hit writes one request to the cloud and reads the whole answer.
std::optional<reply> hit(int port, const std::string& method, const std::string& path, const std::string& body,
                          const std::string& token, const std::string& host = "127.0.0.1") {
  int s = dial(port);
  if (s < 0) return std::nullopt;
  // Connection: close lets readReply read the answer to the end of the stream. The Authorization
  // header is left out when token is empty, as for the code request and the plain page fetches.
  // host decides which site the cloud answers for.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n" + (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") +
                    "\r\n" + body;
  ::send(s, req.data(), req.size(), MSG_NOSIGNAL);
  return readReply(s);
}

// Any failure gives "": malformed JSON, a non-object, a missing name, or a non-string value. For
// example, {"token":5} gives "", which callers treat as no token.
std::string field(const std::string& json, const char* name) {
  auto v = vasp::parseJSON(json);
  if (!v || !v->is_object() || !v->as_object().contains(name) || !v->as_object().at(name).is_string()) return "";
  return std::string(v->as_object().at(name).as_string());
}

TEST(cloudSite, aCodeByMailThenADomainServedOverHttpAndTlsWithTheSitesCertificate) {
  vasp::mailServer mail;
  tempDir home;
  fs::path data = home.path / "data";
  fs::create_directories(data / ".certs");
  // The certificate and key go under data/.certs, named for the domain. The domain is both CN and
  // subjectAltName, so curl accepts the pair for site.vasp.test.
  std::string chain = (data / ".certs/site.vasp.test.pem").string();
  auto made = vasp::run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                    "-keyout", (data / ".certs/site.vasp.test.key").string(), "-out", chain, "-days", "2",
                                    "-subj", "/CN=site.vasp.test", "-addext", "subjectAltName=DNS:site.vasp.test"});
  ASSERT_TRUE(made) << made.error().text();

  // Listening on port 0 lets the system pick a free port, which the cloud announces as its first
  // output line. The SMTP settings send mail to the test's own server, trusted through its
  // certificate.
  auto cloud = start(exe, {"quorbel", "cloud"},
                     {{"HOME", home.path.string()}, {"QUORBEL_DATA", data.string()}, {"QUORBEL_LISTEN", "127.0.0.1:0"},
                      {"QUORBEL_DOMAIN", "vasp.test"}, {"QUORBEL_CLOUD", ""}, {"SMTP_HOST", "127.0.0.1"},
                      {"SMTP_PORT", mail.port}, {"SMTP_USER", "mailer"}, {"SMTP_PASS", "s3cret"},
                      {"SMTP_CA", mail.cert}, {"MAIL_FROM", "cloud@vasp.test"}});
  std::smatch m;
  std::string first = cloud->line();
  // The first line must be exactly the loopback URL; its captured digits become the port for every
  // later request.
  ASSERT_TRUE(std::regex_match(first, m, std::regex(R"(http://127\.0\.0\.1:(\d+)\n)"))) << first;
  int port = std::stoi(m[1]);

  ASSERT_EQ(hit(port, "POST", "/api/token", R"({"email":"ann@example.com"})", "")->status, 200);
  auto got = mail.mails(1);
  ASSERT_EQ(got.size(), 1u);
  // The six digits after "sign-in code is" are the code that login takes back.
  ASSERT_TRUE(std::regex_search(got[0], m, std::regex(R"(sign-in code is (\d{6}))"))) << got[0];
  EXPECT_NE(got[0].find("to ann@example.com\n"), std::string::npos) << got[0];
  auto login = hit(port, "POST", "/api/login",
                    R"({"email":"ann@example.com","code":")" + m[1].str() + R"(","name":"ann"})", "");
  ASSERT_EQ(login->status, 200) << login->body;
  std::string ann = field(login->body, "token");
  ASSERT_FALSE(ann.empty());

  // The folder is made before the page is written inside it; any status below 300 counts as
  // success.
  ASSERT_LT(hit(port, "PUT", "/api/users/ann/file/me/site/", "", ann)->status, 300);
  ASSERT_LT(hit(port, "PUT", "/api/users/ann/file/me/site/index.html", "<p>hi</p>\n", ann)->status, 300);
  // An empty PUT under .vasp/domains claims the domain for this repository. The listing then shows
  // it on main as unresolved.
  auto took = hit(port, "PUT", "/api/users/ann/file/me/site/.vasp/domains/site.vasp.test", "", ann);
  ASSERT_EQ(took->status, 204) << took->body;
  EXPECT_EQ(hit(port, "GET", "/api/users/ann/file/me/site/.vasp/domains", "", ann)->body,
            "site.vasp.test main unresolved\n");

  auto page = hit(port, "GET", "/", "", "", "site.vasp.test");
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<p>hi</p>\n");
  // On the site's host, API paths answer 404 even with a valid token.
  EXPECT_EQ(hit(port, "GET", "/api/users/ann/file/me/", "", ann, "site.vasp.test")->status, 404);

  std::string at = "site.vasp.test:" + std::to_string(port);
  // --resolve sends the domain and port to loopback, so TLS is spoken under the site's name and
  // checked against chain.
  auto tls = vasp::run("curl", {"-sS", "--cacert", chain, "--resolve", at + ":127.0.0.1", "https://" + at + "/"});
  ASSERT_TRUE(tls) << tls.error().text();
  EXPECT_EQ(*tls, "<p>hi</p>\n");
  kill(cloud->pid, SIGTERM);
  cloud->finish();
  // With mail configured, the sign-in code must not also appear on standard error.
  EXPECT_EQ(cloud->errText.find("sign-in code for"), std::string::npos) << cloud->errText;
}

}  // namespace
