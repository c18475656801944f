// Provisioning git: only the archive with the pinned digest is ever unpacked, and the hint names the
// distribution's own package.
#include "sidecar/own_git.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sidecar/release_sign.h"
#include "tests/sidecar/release_fixture.h"
#include "tests/temp_folder.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;

class ownGitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "cert.pem", server.certPem);
    ::setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  tempFolder dir;
  httpsServer server;
  std::string zip = zipOf({{"cmd/git", "#!/bin/sh\necho git version 2\n", 0755}, {"README", "portable git"}});
};

TEST_F(ownGitTest, anArchiveWithAnotherDigestIsNeverUnpacked) {
  server.put("/git.zip", zip);
  std::string pinned = sha256Hex(zip + "x");
  auto done = provisionGit({server.url() + "git.zip", pinned, dir / "git"});
  EXPECT_FALSE(done);
  EXPECT_FALSE(fs::exists(dir / "git"));
  EXPECT_FALSE(fs::exists(dir / "git.new"));
}

TEST_F(ownGitTest, thePinnedArchiveBecomesTheOwnGitTopLevelIncluded) {
  server.put("/git.zip", zip);
  writeFile(dir / "git.new/leftover", "from a run that died");
  auto done = provisionGit({server.url() + "git.zip", sha256Hex(zip), dir / "git"});
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(readFile(dir / "git/README"), "portable git");
  EXPECT_TRUE(fs::exists(dir / "git/cmd/git"));
  EXPECT_FALSE(fs::exists(dir / "git/leftover"));
  EXPECT_FALSE(fs::exists(dir / "git.new"));

  EXPECT_FALSE(provisionGit({server.url() + "missing.zip", sha256Hex(zip), dir / "other"}));
  EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST(gitPackageHint, namesTheDistributionsInstallCommand) {
  struct {
    std::string osRelease, command;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nID=debian\n", "sudo apt install git"},
      {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "sudo apt install git"},
      {"ID=fedora\n", "sudo dnf install git"},
      {"ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", "sudo zypper install git"},
      {"ID=arch\n", "sudo pacman -S git"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.osRelease);
    EXPECT_EQ(gitPackageHint(c.osRelease), "git not found: install your distribution's git package (" + c.command + ")");
  }
  EXPECT_EQ(gitPackageHint("ID=unheard\nIDEA=debian\n"), "git not found: install your distribution's git package");
}

}  // namespace
}  // namespace vasp
