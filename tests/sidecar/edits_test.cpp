// Writes against the real server: edits woven through `vasp edit` in folders with and without git,
// bases the server cannot vouch for, leftovers of cut writes, and a small disk that failed writes must
// not fill.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "outline/blob.h"
#include "tests/sidecar/place_fixture.h"

namespace {

using namespace place;

// lines is a file of numbered lines with some of them replaced; line 7 reads "wake at 7am".
std::string lines(const std::map<int, std::string>& changed = {}) {
  std::string out;
  for (int i = 1; i <= 1000; i++) {
    auto it = changed.find(i);
    out += (it != changed.end() ? it->second : i == 7 ? "wake at 7am" : "line " + std::to_string(i)) + "\n";
  }
  return out;
}

// tagOf is the blob id in an answer's ETag.
std::string tagOf(const answer& a) {
  std::string tag = a.header("etag");
  return tag.size() > 2 ? tag.substr(1, tag.size() - 2) : "";
}

// edit runs `vasp edit path base -` against the place at url with body on standard input.
std::unique_ptr<child> edit(const std::string& url, const std::string& path, const std::string& base,
                            const std::string& body) {
  auto c = start(exe, {exe, "vasp", "edit", path, base, "-"}, {{"VASP_AT", url}, {"HOME", "/nonexistent"}});
  c->feed(body);
  EXPECT_TRUE(c->finish(30s));
  return c;
}

TEST(edits, vaspEditWeavesEachChangeWhereItWasMadeAndTellsOfClashes) {
  auto& s = shared();
  for (bool git : {true, false}) {
    SCOPED_TRACE(git ? "with git" : "without git");
    tempDir t;
    if (git) gitFolder(t.path, {{"g.txt", "committed\n"}});
    else spill(t.path / "g.txt", "other\n");
    // never committed: its base is known only because the server served it
    spill(t.path / "f.txt", lines());
    std::string prefix = s.open(t.path);
    std::string url = "http://127.0.0.1:" + std::to_string(s.port) + prefix;
    std::string base = tagOf(fetch(s.port, h1, "GET", prefix + "/f.txt"));
    ASSERT_EQ(base, vasp::blobID(lines()));

    // another writer changes lines 100 and 700 meanwhile; this one changes line 400
    EXPECT_EQ(fetch(s.port, h1, "PUT", prefix + "/f.txt", "", lines({{100, "A100"}, {700, "A700"}})).status, 204);
    auto c = edit(url, "f.txt", base, lines({{400, "B400"}}));
    EXPECT_EQ(c->status, 0) << c->errText;
    EXPECT_EQ(slurp(t.path / "f.txt"), lines({{100, "A100"}, {400, "B400"}, {700, "A700"}}));

    // both change the same words of line 7: both are kept, and the writer is told
    base = tagOf(fetch(s.port, h1, "GET", prefix + "/f.txt"));
    std::string theirs = lines({{7, "wake at 8am"}, {100, "A100"}, {400, "B400"}, {700, "A700"}});
    EXPECT_EQ(fetch(s.port, h1, "PUT", prefix + "/f.txt", "", theirs).status, 204);
    c = edit(url, "f.txt", base,
             lines({{7, "wake at 6:30am"}, {100, "A100"}, {400, "B400"}, {700, "A700"}, {999, "M"}}));
    EXPECT_EQ(c->status, 2) << c->errText;
    EXPECT_NE(c->errText.find("both texts were kept"), std::string::npos) << c->errText;
    EXPECT_EQ(slurp(t.path / "f.txt"),
              lines({{7, "wake at 86:30am"}, {100, "A100"}, {400, "B400"}, {700, "A700"}, {999, "M"}}));

    // bases the server cannot vouch for write nothing
    std::string now = slurp(t.path / "f.txt");
    std::string foreign = tagOf(fetch(s.port, h1, "GET", prefix + "/g.txt"));
    for (std::string bad : {vasp::blobID("never served\n"), std::string("not-a-blob"), foreign}) {
      SCOPED_TRACE(bad);
      c = edit(url, "f.txt", bad, lines({{1, "lost?"}}));
      EXPECT_EQ(c->status, 1);
      EXPECT_NE(c->errText.find("base"), std::string::npos) << c->errText;
      EXPECT_NE(c->errText.find("409"), std::string::npos) << c->errText;
      EXPECT_EQ(slurp(t.path / "f.txt"), now);
    }
  }
}

// noLeftovers tells whether no temporary write file is anywhere under dir.
bool noLeftovers(const fs::path& dir) {
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().starts_with(".vasp-put-")) return false;
  return true;
}

// ageFile sets a file's modification time two minutes into the past.
void ageFile(const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(2)); }

// A cut write leaves its temporary file behind (as kill -9 in the middle of a PUT does): it never shows,
// not after a restart either, and goes once nobody wrote to it for a minute and its folder is written.
TEST(edits, leftoversOfCutWritesNeverShowAndGoWhenTheFolderIsWritten) {
  tempDir t;
  gitFolder(t.path, {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}});
  spill(t.path / ".vasp-put-0badf00d", std::string(1 << 20, 'x'));
  spill(t.path / "sub/.vasp-put-0dead000", "cut");
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "after a restart" : "before");
    server s;
    std::string prefix = s.open(t.path);
    for (std::string folder : {"/", "/sub/"}) {
      auto list = fetch(s.port, h1, "GET", prefix + folder, "Accept: application/json");
      EXPECT_EQ(list.status, 200);
      EXPECT_EQ(list.body.find(".vasp-put-"), std::string::npos) << list.body;
    }
    auto zip = fetch(s.port, h1, "GET", prefix + "/?zip");
    EXPECT_EQ(zip.status, 200);
    EXPECT_NE(zip.body.find("sub/b.txt"), std::string::npos);
    EXPECT_EQ(zip.body.find(".vasp-put-"), std::string::npos);
    kill(s.c->pid, SIGKILL);
  }
  ageFile(t.path / ".vasp-put-0badf00d");
  ageFile(t.path / "sub/.vasp-put-0dead000");
  server s;
  std::string prefix = s.open(t.path);
  // the write sweeps its own folder; the keeper it wakes sweeps the rest of the place
  EXPECT_EQ(fetch(s.port, h1, "PUT", prefix + "/sub/c.txt", "", "c\n").status, 204);
  EXPECT_FALSE(fs::exists(t.path / "sub/.vasp-put-0dead000"));
  EXPECT_TRUE(waitFor([&] { return !fs::exists(t.path / ".vasp-put-0badf00d"); }, 10s));
}

// smallDisk is an 8 MiB tmpfs mounted for one test; mounted is false (with why) where that cannot be.
struct smallDisk {
  tempDir t;
  fs::path at = t.path / "disk";
  bool mounted = false;
  std::string why;
  smallDisk() {
    fs::create_directories(at);
    if (geteuid() != 0) {
      why = "mounting a small disk needs root";
    } else if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m") != 0) {
      why = std::string("tmpfs cannot be mounted here: ") + strerror(errno);
    } else {
      mounted = true;
    }
  }
  ~smallDisk() {
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
  }
  uint64_t free() const {
    struct statvfs v;
    return ::statvfs(at.c_str(), &v) == 0 ? uint64_t(v.f_bavail) * v.f_frsize : 0;
  }
};

std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& ch : s) ch = char(rng());
  return s;
}

// On a disk too small for a write, the failed write leaves nothing behind: no blob of its body, no
// temporary file, not a byte of space taken; writes that fit still land, and keep their blob.
TEST(edits, failedWritesOnAFullDiskLeaveNothingBehind) {
  smallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  fs::path repo = disk.at / "repo";
  gitFolder(repo, {{"a.txt", "a\n"}});
  auto& s = shared();
  std::string prefix = s.open(repo);
  uint64_t before = disk.free();
  for (unsigned i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    // text that git would keep in a few kilobytes, in a file too large for the disk
    std::string body;
    while (body.size() < (10 << 20)) body += "write " + std::to_string(i) + ", at " + std::to_string(body.size()) + "\n";
    EXPECT_EQ(fetch(s.port, h1, "PUT", prefix + "/big" + std::to_string(i) + ".bin", "", body).status, 500);
    std::string kept = "git -C '" + repo.string() + "' cat-file -e " + vasp::blobID(body) + " 2>/dev/null";
    EXPECT_NE(std::system(kept.c_str()), 0);
    EXPECT_TRUE(noLeftovers(repo));
    EXPECT_GE(disk.free() + (64 << 10), before);
  }
  std::string fits = noise(1 << 20, 9);
  EXPECT_EQ(fetch(s.port, h1, "PUT", prefix + "/fits.bin", "", fits).status, 204);
  EXPECT_TRUE(slurp(repo / "fits.bin") == fits);
  EXPECT_EQ(std::system(("git -C '" + repo.string() + "' cat-file -e " + vasp::blobID(fits)).c_str()), 0);
}

}  // namespace
