// The installed quorbel's background work at start: a release made with tools/release updates the
// running install (unpacked beside it, then "relaunch" for the shell), and where no git is found the
// pinned git archive is provisioned beside it.
#include <gtest/gtest.h>

#include "sidecar/release_sign.h"
#include "sidecar/update.h"
#include "tests/sidecar/release_fixture.h"
#include "tests/sidecar/run.h"

using namespace run;

namespace {

// sh runs a shell command line and is true when it exits 0.
bool sh(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }

TEST(updateRun, aSignedReleaseFromTheToolsUpdatesARunningInstall) {
  tempDir dir;
  fs::path app = dir.path / "app", release = dir.path / "release", site = dir.path / "site";
  fs::create_directories(app);
  // exe is the sidecar under test; it is copied so the update rewrites the copy and not the build.
  fs::copy_file(exe, app / "quorbel");
  // A leftover from an earlier update, which this run is expected to clear.
  spill(app / "quorbel.old", "left by the last update");

  spill(release / "quorbel", "#!/bin/sh\necho the new sidecar\n");
  spill(release / "share/guide.md", "guide");
  // The new quorbel is a shell script, and it must be executable to stand in for the program.
  fs::permissions(release / "quorbel", fs::perms::owner_all, fs::perm_options::add);
  std::string key = (dir.path / "release-key.pem").string(), pub = (dir.path / "update-key.pem").string();
  // An Ed25519 key pair: the private key signs the release, and the public one is handed to the
  // sidecar as its update key.
  ASSERT_TRUE(sh("openssl genpkey -algorithm ed25519 -out " + key));
  ASSERT_TRUE(sh("openssl pkey -in " + key + " -pubout -out " + pub));
  // The script names the archive after this machine, as the sidecar asks for it.
  ASSERT_TRUE(sh(top + "/tools/release " + key + " 0.3.0 " + release.string() + " " + site.string()));
  // releaseName is the archive name for this machine, the one the sidecar asks the server for.
  std::string name = vasp::releaseName();
  ASSERT_TRUE(fs::exists(site / name)) << name;

  vasp::httpsServer server;
  // The archive and its signature are served at the names the sidecar requests. The server's
  // certificate is saved so that SSL_CERT_FILE can make the client accept it.
  server.put("/" + name, slurp(site / name));
  server.put("/" + name + ".sig", slurp(site / (name + ".sig")));
  spill(dir.path / "cert.pem", server.certPem);

  int port = freePort();
  // HOME points into the temporary folder, while QUORBEL_UPDATES and QUORBEL_UPDATE_KEY aim the
  // update check at the local server and the new key.
  auto c = start((app / "quorbel").string(), {"quorbel", "serve"},
                 {{"HOME", dir.path.string()},
                  {"QUORBEL_PORT", std::to_string(port)},
                  {"QUORBEL_UPDATES", server.url()},
                  {"QUORBEL_UPDATE_KEY", pub},
                  {"SSL_CERT_FILE", (dir.path / "cert.pem").string()}});
  // The first line of output is the serving address on the chosen port.
  ASSERT_EQ(c->line(), "http://127.0.0.1:" + std::to_string(port) + "\n");
  // That line is removed from the captured output, so that the next line() looks at what follows
  // it.
  c->outText.erase(0, c->outText.find('\n') + 1);
  // The update runs in the background after start. Up to 60 seconds are allowed for "relaunch",
  // with stderr shown on failure.
  ASSERT_EQ(c->line(60s), "relaunch\n") << c->errText;

  EXPECT_EQ(slurp(app / "quorbel"), "#!/bin/sh\necho the new sidecar\n");
  EXPECT_EQ(slurp(app / "share/guide.md"), "guide");
  EXPECT_FALSE(fs::exists(app / "quorbel.old")) << "old files are set aside and removed";
  EXPECT_TRUE(get(port, "/robots.txt")) << "the running program serves on until the shell restarts it";
  ASSERT_TRUE(c->finish());
  // The program ends with status 0 once finished.
  EXPECT_EQ(c->status, 0);
}

TEST(updateRun, withNoGitFoundThePinnedArchiveBecomesTheOwnGit) {
  // The sidecar looks in these folders even with PATH cleared, so a machine that has git there
  // cannot test the missing case.
  for (auto folder : {"/usr/local/bin/git", "/opt/homebrew/bin/git"})
    if (fs::exists(folder)) GTEST_SKIP() << "git is found at " << folder << " whatever PATH says";
  tempDir dir;
  fs::path app = dir.path / "app";
  fs::create_directories(app);
  fs::copy_file(exe, app / "quorbel");

  // The pinned archive holds only cmd/git, a script that prints a version.
  std::string zip = vasp::zipOf({{"cmd/git", "#!/bin/sh\necho git version 2.56.0\n", 0755}});
  vasp::httpsServer server;
  server.put("/mingit.zip", zip);
  spill(dir.path / "cert.pem", server.certPem);
  int port = freePort();
  // PATH=/nowhere hides any other git, and QUORBEL_GIT_SHA256 pins the archive to the SHA-256 of
  // exactly the bytes served.
  auto c = start((app / "quorbel").string(), {"quorbel", "serve"},
                 {{"HOME", dir.path.string()},
                  {"PATH", "/nowhere"},
                  {"QUORBEL_PORT", std::to_string(port)},
                  {"QUORBEL_GIT_ARCHIVE", server.url() + "mingit.zip"},
                  {"QUORBEL_GIT_SHA256", vasp::sha256Hex(zip)},
                  {"SSL_CERT_FILE", (dir.path / "cert.pem").string()}});
  ASSERT_EQ(c->line(), "http://127.0.0.1:" + std::to_string(port) + "\n");
  // The archive is unpacked with its top folder kept, under app/git, which is polled for up to 30
  // seconds.
  EXPECT_TRUE(waitFor([&] { return fs::exists(app / "git/cmd/git"); }, 30s));
  ASSERT_TRUE(c->finish());
  EXPECT_NE(c->errText.find("git not found: install your distribution's git package"), std::string::npos)
      << c->errText;
  // stdout holds nothing after the address line, so provisioning git asks for no relaunch.
  EXPECT_EQ(c->outText, "http://127.0.0.1:" + std::to_string(port) + "\n");
}

}  // namespace
