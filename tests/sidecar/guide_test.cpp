// The agent guide's examples, run as an agent would run them: every `vasp ...` example of src/prompt.md
// that names no placeholder and needs no cloud works in an ordinary git website.
#include <regex>
#include <set>

#include "tests/sidecar/place_fixture.h"

using namespace place;

namespace {

const std::string site = R"(<!DOCTYPE html>
<html><head><title>Site</title></head>
<body><h1>Site</h1><p>one</p><p>two</p><p>three</p></body></html>
)";
const std::string notes = "# Notes\n\none\n\ntwo\n\nthree\n\n## Four\n\nunder four\n";

// runnable tells whether an example can run as written here: no placeholder (a word in capitals, an
// ellipsis, <ext>), nothing that needs a cloud or another account, and nothing that never ends.
bool runnable(const std::string& example) {
  static const std::regex placeholder("\\b(PATH|FILE|ID|OLD|NEW|NAME|BLOB|BRANCH|OWNER|WORD|ext)\\b|…|<[a-z]");
  if (std::regex_search(example, placeholder)) return false;
  for (const char* cloud : {"@ann", "@/", ".vasp/members", ".vasp/domains", ".vasp/visits", "vasp watch",
                            ".vasp/branch dev"})
    if (example.find(cloud) != std::string::npos) return false;
  return example != "vasp put" && example != "vasp PUT" && example != "vasp say";
}

// vaspIn runs the command line in dir with vasp on PATH, against the shared server.
std::unique_ptr<run::child> vaspIn(const fs::path& dir, const fs::path& bin, const std::string& line) {
  return start("/bin/sh", {"sh", "-c", line},
               {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"HOME", shared().home.path.string()},
                {"QUORBEL_PORT", std::to_string(shared().port)}, {"QUORBEL_SRC", ""}, {"VASP_AT", ""}, {"PWD", ""}},
               dir.string());
}

TEST(Guide, aChatIsStartedAndAnsweredByItsNumber) {
  folder f({{"a.txt", "a\n"}});
  fs::path bin = f.top.path / "bin";
  fs::create_directories(bin);
  fs::create_symlink(exe, bin / "vasp");
  auto started = vaspIn(f.dir, bin, "vasp chat plan the launch");
  ASSERT_TRUE(started->finish(30s));
  ASSERT_EQ(started->status, 0) << started->errText;
  auto made = json(started->outText);
  ASSERT_TRUE(made.is_object()) << started->outText;
  std::string id(made.at("id").as_string());
  EXPECT_EQ(made.at("number").as_int64(), 1);

  for (std::string line : {"vasp say '#1' done", "vasp say 1 a.txt 'look here'", "vasp name '#1' The launch"}) {
    SCOPED_TRACE(line);
    auto c = vaspIn(f.dir, bin, line);
    ASSERT_TRUE(c->finish(30s));
    EXPECT_EQ(c->status, 0) << c->errText;
  }
  int messages = 0;
  for (auto& e : fs::directory_iterator(f.dir / ".git/chats" / id)) messages += e.path().filename() != "chat.json";
  EXPECT_EQ(messages, 3);
  EXPECT_NE(slurp(f.dir / ".git/chats" / id / "chat.json").find("\"name\":\"The launch\""), std::string::npos);

  auto refused = vaspIn(f.dir, bin, "vasp say '#2' lost");
  ASSERT_TRUE(refused->finish(30s));
  EXPECT_EQ(refused->status, 1);
  EXPECT_EQ(refused->errText, "vasp: no such chat: #2\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / ".git/chats"), fs::directory_iterator()), 1);
}

TEST(Guide, everyExampleThatNeedsNoCloudWorksOnAnOrdinarySite) {
  // The guide puts draft.md over notes.md before it reads notes.md's nodes: the draft has the same shape.
  folder f({{"index.html", site}, {"notes.md", notes}, {"draft.md", notes}, {"pages/about.html", "<p>a</p>"}});
  fs::path bin = f.top.path / "bin";
  fs::create_directories(bin);
  fs::create_symlink(exe, bin / "vasp");

  std::string guide = slurp(fs::path(top) / "src/prompt.md");
  std::regex example("`(vasp(?: [^`]*)?)`");
  std::set<std::string> ran;
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), example); it != std::sregex_iterator(); ++it) {
    std::string line = (*it)[1];
    if (!runnable(line) || !ran.insert(line).second) continue;
    SCOPED_TRACE(line);
    auto c = vaspIn(f.dir, bin, line + " > /dev/null");
    ASSERT_TRUE(c->finish(30s));
    EXPECT_EQ(c->status, 0) << c->errText;
  }
  // The examples that matter most are among those run.
  for (std::string must : {"vasp 'index.html/html[0]/body[1]/p[3]'", "vasp 'notes.md/h2[4]'",
                           "vasp 'index.html/html[0]/body[1]/'",
                           "vasp put notes.md - < draft.md", "vasp move draft.md pages/", "vasp @log"})
    EXPECT_TRUE(ran.contains(must)) << must;
  EXPECT_EQ(slurp(f.dir / "pages/draft.md"), notes);
}

}  // namespace
