// The self-update against a local HTTPS server: which versions are newer, which signatures hold, every
// refusal leaving the installed program as it was, and a good release replacing it.
#include "sidecar/update.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <cstring>
#include <random>

#include "sidecar/release_sign.h"
#include "sidecar/unpack.h"
#include "tests/sidecar/release_fixture.h"
#include "tests/temp_folder.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;

TEST(newer, comparesThreeNumbersNumberByNumber) {
  struct {
    std::string_view candidate;
    bool want;
  } cases[] = {
      {"0.2.15", false}, {"0.2.14", false},   {"0.2.16", true},  {"0.10.0", true},          {"1.0.0", true},
      {"1.0", false},    {"0.3.0-rc1", true}, {"x.y.z", false},  {"", false},              {"v1.0.0", false},
      {"1..0", false},   {"-1.0.0", false},   {"0.3", false},    {"99999999999999999999.0.0", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    // Each candidate is compared with 0.2.15. Three parts are needed, compared as numbers, so
    // 0.10.0 is newer because 10 > 2. A suffix after the third number still counts, as 0.3.0-rc1
    // does, while a leading "v", a sign, an empty part or a twenty-digit number is refused.
    EXPECT_EQ(newer(c.candidate, "0.2.15"), c.want);
  }
}

TEST(signedBy, holdsOnlyForTheKeyTheVersionAndTheWholeArchive) {
  signingKey key, other;
  std::string archive = zipOf({{"top/quorbel", "new"}});
  std::string sig = key.sign("0.3.0", archive);
  // The signature covers the version and every byte of the archive, so changing either fails. A
  // 63-byte signature or a 31-byte key fails too, since Ed25519 signatures are 64 bytes and keys
  // 32.
  EXPECT_TRUE(signedBy(key.raw(), "0.3.0", archive, sig));
  EXPECT_FALSE(signedBy(key.raw(), "0.3.1", archive, sig)) << "signed for another version";
  EXPECT_FALSE(signedBy(other.raw(), "0.3.0", archive, sig)) << "another key";
  EXPECT_FALSE(signedBy(key.raw(), "0.3.0", archive + "x", sig)) << "other bytes";
  EXPECT_FALSE(signedBy(key.raw(), "0.3.0", archive, sig.substr(0, 63)));
  EXPECT_FALSE(signedBy(key.raw().substr(0, 31), "0.3.0", archive, sig));
  // base64 round-trips the signature. Text with characters outside the alphabet does not decode to
  // it.
  EXPECT_EQ(fromBase64(signingKey::base64(sig)), sig);
  EXPECT_NE(fromBase64("!!" + signingKey::base64(sig)), sig);
}

TEST(readUpdateKey, readsAnEd25519PublicKeyAndNothingElse) {
  tempFolder dir;
  signingKey key;
  writeFile(dir / "key.pem", key.publicPem());
  // A PEM holding an Ed25519 public key yields its raw bytes.
  EXPECT_EQ(readUpdateKey(dir / "key.pem"), key.raw());
  // An EC P-256 public key is written in the same PEM form, so only the key type sets it apart,
  // and readUpdateKey must refuse it.
  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  BIO* b = BIO_new_file((dir / "ec.pem").c_str(), "w");
  PEM_write_bio_PUBKEY(b, ec);
  BIO_free(b);
  EVP_PKEY_free(ec);
  EXPECT_FALSE(readUpdateKey(dir / "ec.pem"));
  // A missing file is refused as well.
  EXPECT_FALSE(readUpdateKey(dir / "missing.pem"));
}

// updateTest serves releases over HTTPS to an app folder holding the running program.
class updateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server's own certificate is named by SSL_CERT_FILE so the HTTPS fetch accepts it.
    // TearDown unsets it so later tests do not inherit it.
    writeFile(dir / "cert.pem", server.certPem);
    ::setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    fs::create_directories(dir / "app");
    writeFile(dir / "app/quorbel", "old program");
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  updateSource source(const std::string& folder) {
    // The source is given positionally: the server's address, the raw public key, the archive's
    // name, the install folder and the running version 0.2.15.
    return {server.url(), key.raw(), "vasp-linux-x86_64.zip", folder, "0.2.15"};
  }
  // The signature file is served at the archive's name plus ".sig". cut is handed to the server
  // with the archive and is npos for an archive served whole.
  void offer(const std::string& sig, const std::string& zip, size_t cut = std::string::npos) {
    server.put("/vasp-linux-x86_64.zip.sig", sig);
    server.put("/vasp-linux-x86_64.zip", zip, cut);
  }
  std::map<std::string, std::string> files(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder))
      if (!e.is_directory()) out[e.path().lexically_relative(folder).string()] = readFile(e.path().string());
    return out;
  }

  tempFolder dir;
  httpsServer server;
  signingKey key;
};

TEST_F(updateTest, aNewerSignedReleaseReplacesTheProgramAndDropsOldLeftovers) {
  writeFile(dir / "app/quorbel-desktop.old", "left by the last update");
  // Both leftovers, the .old file and an unfinished .vasp-new- file, must be gone after the
  // update.
  writeFile(dir / "app/.vasp-new-0123456789ab", "left by an update that never finished");
  std::string zip = zipOf({{"vasp-0.3.0/quorbel", "new program", 0755}, {"vasp-0.3.0/share/guide.md", "guide"}});
  offer(key.sigFile("0.3.0", zip), zip);
  // checkUpdate returns an error on a refusal; otherwise its value is true when a release was
  // installed.
  auto done = checkUpdate(source(dir / "app"));
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_TRUE(*done);
  // The vasp-0.3.0 top folder is dropped, so its files land directly in app.
  EXPECT_EQ(files(dir / "app"),
            (std::map<std::string, std::string>{{"quorbel", "new program"}, {"share/guide.md", "guide"}}));
}

TEST_F(updateTest, everyRefusalLeavesTheProgramAsItWas) {
  signingKey other;
  std::string good = zipOf({{"vasp-0.3.0/quorbel", "new program"}, {"vasp-0.3.0/more", std::string(20000, 'm')}});
  std::string escaping = zipOf({{"vasp-0.3.0/quorbel", "new program"}, {"vasp-0.3.0/../../evil", "x"}});
  std::string linkOut = zipOf({{"vasp-0.3.0/quorbel", "new program"}, {"vasp-0.3.0/etc", "", 0, "/etc"}});
  // Dropping the last 30 bytes cuts into the end records that a zip is read from.
  std::string truncated = good.substr(0, good.size() - 30);
  // Hand-built signature files show their form: the version, a space and the base64 signature.
  // "truncated and signed" carries a good signature, so its refusal comes from the archive itself.
  struct {
    std::string what, sig, zip;
    size_t cut;
    bool errs;  // a refusal rather than "nothing newer"
  } cases[] = {
      {"bad signature", "0.3.0 " + signingKey::base64(key.sign("0.3.0", good + "x")), good, std::string::npos, true},
      {"another key", other.sigFile("0.3.0", good), good, std::string::npos, true},
      {"signed for another version", "0.3.1 " + signingKey::base64(key.sign("0.3.0", good)), good,
       std::string::npos, true},
      {"signature not base64", "0.3.0 ***", good, std::string::npos, true},
      {"truncated and signed", key.sigFile("0.3.0", truncated), truncated, std::string::npos, true},
      {"served truncated", key.sigFile("0.3.0", good), truncated, std::string::npos, true},
      {"cut halfway", key.sigFile("0.3.0", good), good, good.size() / 2, true},
      {"reaching outside", key.sigFile("0.3.0", escaping), escaping, std::string::npos, true},
      {"a link pointing out", key.sigFile("0.3.0", linkOut), linkOut, std::string::npos, true},
      {"downgrade", key.sigFile("0.2.14", good), good, std::string::npos, false},
      {"the same version", key.sigFile("0.2.15", good), good, std::string::npos, false},
      {"not a version", key.sigFile("1.0", good), good, std::string::npos, false},
      {"no version at all", key.sigFile("latest", good), good, std::string::npos, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    offer(c.sig, c.zip, c.cut);
    auto done = checkUpdate(source(dir / "app"));
    // errs tells a refusal, an error, apart from a check that ended with nothing newer.
    EXPECT_EQ(!done, c.errs);
    if (done) {
      EXPECT_FALSE(*done);
    }
    // However a case ends, app still holds only the old program.
    EXPECT_EQ(files(dir / "app"), (std::map<std::string, std::string>{{"quorbel", "old program"}}));
  }
  // Nine cases fetch the archive, one for each errs case, while the four not-newer versions stop
  // after reading the signature file.
  EXPECT_EQ(server.asked("/vasp-linux-x86_64.zip"), 9) << "no archive is fetched for a version that is not newer";

  server.remove("/vasp-linux-x86_64.zip.sig");
  // Without a signature file the check fails.
  EXPECT_FALSE(checkUpdate(source(dir / "app"))) << "no signature file";
}

TEST_F(updateTest, aFullDiskLeavesTheProgramWholeAndTheNextCheckTriesAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "filling a disk needs a small tmpfs, which only root may mount";
  std::string app = dir / "small";
  fs::create_directories(app);
  // A 512 KiB tmpfs is mounted over the folder. The unmount guard detaches it when the test ends,
  // even after a failed assertion.
  if (::mount("tmpfs", app.c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct unmount {
    std::string at;
    ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } gone{app};
  writeFile(app + "/quorbel", "old program");

  // The fixed seed 7 gives the same noise on every run, and that noise is what keeps the zip from
  // shrinking the entry below the disk's size.
  std::mt19937 noise(7);
  std::string big(1 << 20, '\0');  // incompressible, twice the disk
  for (auto& c : big) c = char(noise());
  std::string zip = zipOf({{"vasp-0.3.0/quorbel", "new program"}, {"vasp-0.3.0/big", big}});
  offer(key.sigFile("0.3.0", zip), zip);
  // The full disk makes the check fail, and the old program is still whole.
  EXPECT_FALSE(checkUpdate(source(app)));
  EXPECT_EQ(files(app), (std::map<std::string, std::string>{{"quorbel", "old program"}}));

  std::string fits = zipOf({{"vasp-0.3.0/quorbel", "new program"}});
  offer(key.sigFile("0.3.0", fits), fits);
  // A release that fits then succeeds, so the failed attempt left nothing behind that blocks the
  // next one.
  auto done = checkUpdate(source(app));
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_TRUE(*done);
  EXPECT_EQ(files(app), (std::map<std::string, std::string>{{"quorbel", "new program"}}));
}

}  // namespace
}  // namespace vasp
