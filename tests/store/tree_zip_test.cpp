// Zips of folders: what goes in, under which names, and the download's headers.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <map>

#include "base/recorder.h"
#include "store/disk_store.h"
#include "store/tree_zip.h"
#include "tests/store/store_fixture.h"

namespace vasp {
namespace {

// unzipped reads a zip back with libarchive: entry name to content.
std::map<std::string, std::string> unzipped(const std::string& zip) {
  // Each entry's data is read in 4096-byte pieces until archive_read_data returns zero or less. A
  // repeated name keeps the last entry's content.
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
  archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string body;
    char buf[4096];
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) body.append(buf, size_t(n));
    out[archive_entry_pathname(e)] = body;
  }
  archive_read_free(a);
  return out;
}

TEST(treeZip, streamsEveryFileButGitAndVaspUnderItsRelativeName) {
  tempFolder t;
  gitIn(t.str(), {"init", "-q"});
  // Bytes that do not compress, so the zip is larger than what a response gathers before sending.
  std::string big(300000, '\0');
  uint32_t x = 1;
  // A fixed seed makes the incompressible bytes the same on every run.
  for (auto& c : big) c = char((x = x * 1664525u + 1013904223u) >> 24);
  writeFile(t / "site/index.html", "<p>hi</p>");
  writeFile(t / "site/img/big.bin", big);
  writeFile(t / "site/.vasp/secret", "no");
  writeFile(t / "site/deep/.vasp/x", "no");
  writeFile(t / "site/empty.txt", "");
  writeFile(t / "top.txt", "top");
  diskStore s(t.str(), "k");

  // The zip of site holds names relative to site. It leaves out .vasp folders at any depth but
  // keeps the empty file, and top.txt lies outside.
  auto r = record("GET", "/site/?zip");
  treeZip(*r.res, s, "site");
  r.res->end();
  EXPECT_EQ(r.rec->code, 200);
  EXPECT_EQ(r.rec->head().get("Content-Type"), "application/zip");
  EXPECT_EQ(r.rec->head().get("Content-Encoding"), "identity");
  EXPECT_EQ(r.rec->head().get("Content-Disposition"), "attachment; filename=site.zip");
  // More than two sends means the body went out while the zip was being made.
  EXPECT_GT(r.rec->sends, 2) << "the zip goes out in pieces as it is made";
  auto files = unzipped(r.rec->out);
  std::map<std::string, std::string> want = {
      {"index.html", "<p>hi</p>"}, {"img/big.bin", big}, {"empty.txt", ""}};
  EXPECT_EQ(files, want);

  auto whole = record("GET", "/?zip");
  treeZip(*whole.res, s, "");
  whole.res->end();
  auto all = unzipped(whole.rec->out);
  // The four files are site's three plus top.txt; nothing from .git or .vasp is included.
  EXPECT_EQ(all.size(), 4u);
  for (auto& [name, body] : all) EXPECT_EQ(name.find(".git"), std::string::npos) << name;
  EXPECT_EQ(all["top.txt"], "top");
  EXPECT_EQ(whole.rec->head().get("Content-Disposition"), attachmentFor(s.self("").name + ".zip"));
}

TEST(treeZip, entriesNeverCarryABackslashOrClimb) {
  tempFolder t;
  // Backslashes in names become %5C, so no entry can read as a climbing path on a system that
  // splits on backslash.
  writeFile(t / "..\\..\\evil.txt", "e");
  writeFile(t / "d\\x/..\\y.txt", "y");
  writeFile(t / "plain.txt", "p");
  writeFile(t / ".git/config", "[core]");
  // The links g and c point into .git, and neither appears among the expected entries.
  fs::create_symlink(".git", t / "g");
  fs::create_symlink(".git/config", t / "c");
  diskStore s(t.str(), "k");
  auto r = record("GET", "/?zip");
  treeZip(*r.res, s, "");
  r.res->end();
  auto files = unzipped(r.rec->out);
  std::map<std::string, std::string> want = {
      {"..%5C..%5Cevil.txt", "e"}, {"d%5Cx/..%5Cy.txt", "y"}, {"plain.txt", "p"}};
  EXPECT_EQ(files, want);
}

TEST(treeZip, offersItsNameInTheFormTheNameNeeds) {
  struct {
    std::string name, want;
  } cases[] = {
      {"site.zip", "attachment; filename=site.zip"},
      {"my site.zip", "attachment; filename=\"my site.zip\""},
      {"a\"b.zip", "attachment; filename=\"a\\\"b.zip\""},
      {"caf\xc3\xa9.zip", "attachment; filename*=utf-8''caf%C3%A9.zip"},
  };
  // A plain name goes bare, a space needs quotes, a quote is escaped with a backslash, and
  // non-ASCII bytes move to filename* with percent-encoded UTF-8.
  for (auto& c : cases) EXPECT_EQ(attachmentFor(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace vasp
