// The cloud as a program, end to end over loopback: `quorbel cloud` and a sidecar pointed at it over
// TLS, sign-in with the code the cloud writes to its standard error, a repository cloned and pushed
// with plain git, sharing by address, and everything refused to strangers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>

#include "base/json.h"
#include "base/process.h"
#include "sidecar/sign_in.h"
#include "tests/sidecar/cloud_fixture.h"

using namespace run;

namespace {

class cloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cl.begin(home.path)) << cl.c->errText;
    data = cl.data;
    ca = cl.ca;
    cloudPort = cl.port;
    sidecarPort = freePort();
    sidecar = cl.serve(home.path / "machine", sidecarPort);
    ASSERT_TRUE(sidecar);
  }

  std::string signIn(const std::string& email, const std::string& name) { return cl.signIn(sidecarPort, email, name); }
  vasp::result<vasp::runOutput> git(const std::vector<std::string>& args, const std::string& user = "",
                                    const std::string& token = "", const std::string& dir = "") {
    return cl.git(args, user, token, dir);
  }
  std::string gitURL(const std::string& repo) { return cl.gitURL(repo); }

  tempDir home;
  cloudRun cl;
  std::unique_ptr<child>& cloud = cl.c;
  fs::path data;
  std::string ca;
  std::unique_ptr<child> sidecar;
  int cloudPort = 0, sidecarPort = 0;
};

TEST_F(cloudTest, signInCloneCommitPushShareAndRefuseStrangers) {
  std::string ann = signIn("Ann@Example.com", "ann");
  ASSERT_FALSE(ann.empty());
  EXPECT_EQ(cloud->errText.find(ann), std::string::npos) << "a token is never logged";

  // A new folder on the account is a new repository; /open gives its place. The sidecar is one
  // person's machine, where opening a place clones it into that person's house: places, streams and
  // other people's requests are asked of the cloud itself.
  auto made = call(sidecarPort, "PUT", "/api/users/ann/file/me/plan/", "", ann);
  ASSERT_TRUE(made && made->status == 204) << (made ? made->body : "no answer");
  auto opened = call(cloudPort, "POST", "/open", "ann/plan", ann);
  ASSERT_TRUE(opened && opened->status == 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(opened->body, m, std::regex("/api/repo/([0-9a-f-]{36})/file/me")));
  std::string place = opened->body;

  // The place's stream is open before the push.
  int stream = dial(cloudPort);
  ask(stream, cloudPort, "GET", place + "/", "Accept: text/event-stream\r\nAuthorization: Bearer " + ann + "\r\n");
  std::string events;
  ASSERT_TRUE(waitFor([&] { return pump(stream, events, 50) && events.find("\"connected\"") != std::string::npos; }));

  auto cloned = git({"clone", "-q", gitURL("ann/plan"), "plan"}, "ann", ann);
  ASSERT_TRUE(cloned && cloned->status == 0) << (cloned ? cloned->err : cloned.error().text());
  std::string work = (home.path / "plan").string();
  spill(work + "/notes.md", "# Plan\n");
  ASSERT_EQ(git({"add", "notes.md"}, "", "", work)->status, 0);
  ASSERT_EQ(git({"commit", "-qm", "first notes"}, "", "", work)->status, 0);
  auto pushed = git({"push", "-q", "origin", "HEAD:main"}, "ann", ann, work);
  ASSERT_TRUE(pushed && pushed->status == 0) << (pushed ? pushed->err : pushed.error().text());

  // The working tree on the cloud takes the push, and the push is announced on the place's stream.
  EXPECT_TRUE(waitFor([&] { return slurp(data / "ann/plan/notes.md") == "# Plan\n"; }));
  EXPECT_TRUE(waitFor([&] {
    pump(stream, events, 50);
    return events.find("\"type\":\"push\"") != std::string::npos;
  })) << events;
  close(stream);
  auto read = call(cloudPort, "GET", place + "/notes.md", "", ann);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(read->body, "# Plan\n");

  // Shared with an address that has no account yet: the invitation becomes a membership on sign-up.
  auto shared = call(sidecarPort, "PUT", place + "/.vasp/members/bob@example.com", "edit", ann);
  ASSERT_TRUE(shared && shared->status == 204) << (shared ? shared->body : "");
  std::string bob = signIn("bob@example.com", "bob");
  auto bobOpen = call(cloudPort, "POST", "/open", "ann/plan", bob);
  ASSERT_TRUE(bobOpen);
  EXPECT_EQ(bobOpen->status, 200);
  EXPECT_EQ(bobOpen->body, place);
  auto bobShelf = call(sidecarPort, "GET", "/api/users/bob/file/me/", "", bob, "Accept: application/json\r\n");
  ASSERT_TRUE(bobShelf);
  EXPECT_NE(bobShelf->body.find("\"ann\""), std::string::npos) << bobShelf->body;
  auto bobClone = git({"clone", "-q", gitURL("ann/plan"), "bobs"}, "bob", bob);
  EXPECT_TRUE(bobClone && bobClone->status == 0) << (bobClone ? bobClone->err : "");

  // A stranger is told nothing, over HTTP and over git; the anonymous caller is asked for credentials
  // whether or not the repository exists.
  std::string carol = signIn("carol@example.com", "carol");
  for (auto path : {place + "/notes.md", place + "/", place + "/.vasp/members"}) {
    auto got = call(cloudPort, "GET", path, "", carol);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 404) << path;
    EXPECT_EQ(got->body, "404 page not found\n");
  }
  EXPECT_EQ(call(cloudPort, "POST", "/open", "ann/plan", carol)->status, 404);
  auto carolClone = git({"clone", "-q", gitURL("ann/plan"), "carols"}, "carol", carol);
  ASSERT_TRUE(carolClone);
  EXPECT_NE(carolClone->status, 0);
  EXPECT_FALSE(fs::exists(home.path / "carols/notes.md"));
  std::string basic = "Authorization: Basic ";
  {
    std::string creds = "carol:" + carol, b64;
    b64 = vasp::urlBase64(creds);  // standard Base64 differs only in "+/" and padding
    std::replace(b64.begin(), b64.end(), '-', '+');
    std::replace(b64.begin(), b64.end(), '_', '/');
    while (b64.size() % 4) b64 += '=';
    basic += b64 + "\r\n";
  }
  for (auto repo : {"ann/plan", "ann/nothing"}) {
    std::string refs = std::string("/") + repo + ".git/info/refs?service=git-upload-pack";
    EXPECT_EQ(get(cloudPort, refs)->status, 401) << repo;
    EXPECT_EQ(get(cloudPort, refs, "GET", basic)->status, 404) << repo;
  }
  EXPECT_EQ(get(cloudPort, "/ann/plan.git/HEAD", "GET",
                "Authorization: Basic " + std::string("YW5uOg==") + "\r\n")->status, 401);
  // Even the owner reaches only git's smart service paths, nothing else of the folder.
  std::string annBasic = "Authorization: Basic " + [&] {
    std::string b = vasp::urlBase64("ann:" + ann);
    std::replace(b.begin(), b.end(), '-', '+');
    std::replace(b.begin(), b.end(), '_', '/');
    while (b.size() % 4) b += '=';
    return b;
  }() + "\r\n";
  EXPECT_EQ(get(cloudPort, "/ann/plan.git/info/refs?service=git-upload-pack", "GET", annBasic)->status, 200);
  for (auto path : {"/ann/plan.git/HEAD", "/ann/plan.git/config", "/ann/plan.git/info/refs",
                    "/ann/plan.git/info/refs?service=git-shell", "/ann/plan.git/notes.md", "/ann/plan.git/../plan/notes.md"})
    EXPECT_EQ(get(cloudPort, path, "GET", annBasic)->status, 404) << path;

  // Opened by its folder word, the repository reads but takes no writes.
  ASSERT_EQ(call(cloudPort, "PUT", place + "/.vasp/members/*", "view open sesame", ann)->status, 204);
  auto noWord = call(cloudPort, "POST", "/open", "ann/plan", carol);
  EXPECT_EQ(noWord->status, 401) << noWord->body;
  EXPECT_EQ(call(cloudPort, "POST", "/open", "ann/plan\nwrong", carol)->status, 401);
  auto worded = call(cloudPort, "POST", "/open", "ann/plan\nopen sesame", carol);
  ASSERT_EQ(worded->status, 200);
  EXPECT_NE(worded->body.find("~"), std::string::npos) << worded->body;
  EXPECT_EQ(worded->body.find("sesame"), std::string::npos) << "the word itself never shows in an address";
  EXPECT_EQ(call(cloudPort, "GET", worded->body + "/notes.md", "", carol)->body, "# Plan\n");
  EXPECT_EQ(call(cloudPort, "PUT", worded->body + "/notes.md", "gone", carol)->status, 404);

  // A revoked token opens nothing more.
  EXPECT_EQ(call(sidecarPort, "POST", "/api/logout", "", bob)->status, 204);
  EXPECT_EQ(call(cloudPort, "GET", place + "/notes.md", "", bob)->status, 404);
  auto revoked = git({"clone", "-q", gitURL("ann/plan"), "revoked"}, "bob", bob);
  ASSERT_TRUE(revoked);
  EXPECT_NE(revoked->status, 0);
}

TEST_F(cloudTest, keepsItsCertificateAndItsAccountsAcrossARestartAndEndsOnSigterm) {
  std::string ann = signIn("ann@example.com", "ann");
  std::string pem = slurp(ca);
  kill(cloud->pid, SIGTERM);
  ASSERT_TRUE(cloud->finish(5s));
  EXPECT_EQ(cloud->status, 0);

  cloud = start(exe, {"quorbel", "cloud"},
                {{"HOME", home.path.string()}, {"QUORBEL_DATA", data.string()}, {"QUORBEL_LISTEN", "127.0.0.1:" + std::to_string(cloudPort)}});
  ASSERT_EQ(cloud->line(), "http://127.0.0.1:" + std::to_string(cloudPort) + "\n");
  EXPECT_EQ(slurp(ca), pem);
  auto made = call(sidecarPort, "PUT", "/api/users/ann/file/me/again/", "", ann);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 204) << "the token still signs in after a restart";
}

// Pushes of a few MiB that git streams (more than its 1 MiB post buffer) and a clone of them all, over
// HTTP/2, while the cloud's git takes each pack more slowly than the client sends it. Each push ends
// just past a MiB boundary, where a push whose last bytes waited on flow control hung for good.
TEST_F(cloudTest, pushesAndClonesOfSeveralMiBOverHttp2GoThroughWhole) {
  std::string ann = signIn("ann@example.com", "ann");
  ASSERT_EQ(call(sidecarPort, "PUT", "/api/users/ann/file/me/big/", "", ann)->status, 204);
  auto cloned = git({"clone", "-q", gitURL("ann/big"), "big"}, "ann", ann);
  ASSERT_TRUE(cloned && cloned->status == 0) << (cloned ? cloned->err : cloned.error().text());
  std::string work = (home.path / "big").string();
  std::mt19937_64 noise(7);
  std::vector<std::string> blobs;
  for (int i = 0; i < 6; i++) {
    std::string blob(3 << 20, '\0');  // random: the pack is as large as the blob
    for (size_t at = 0; at < blob.size(); at += 8) {
      uint64_t v = noise();
      std::memcpy(blob.data() + at, &v, 8);
    }
    std::string name = "blob" + std::to_string(i);
    spill(work + "/" + name, blob);
    blobs.push_back(std::move(blob));
    ASSERT_EQ(git({"add", name}, "", "", work)->status, 0);
    ASSERT_EQ(git({"commit", "-qm", name}, "", "", work)->status, 0);
    auto pushed = git({"-c", "http.version=HTTP/2", "push", "-q", "origin", "HEAD:main"}, "ann", ann, work);
    ASSERT_TRUE(pushed && pushed->status == 0) << i << ": " << (pushed ? pushed->err : pushed.error().text());
  }
  auto again = git({"-c", "http.version=HTTP/2", "clone", "-q", gitURL("ann/big"), "again"}, "ann", ann);
  ASSERT_TRUE(again && again->status == 0) << (again ? again->err : again.error().text());
  for (size_t i = 0; i < blobs.size(); i++)
    EXPECT_TRUE(slurp(home.path / "again" / ("blob" + std::to_string(i))) == blobs[i]) << i;
}

}  // namespace
