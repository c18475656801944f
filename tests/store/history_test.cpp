// History against real repositories: the commit list of a file and of the place, the files each
// commit changed, chat references, commits not yet pushed, and committed content by revision.
#include "store/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "change_fixture.h"
#include "store/disk_store.h"

namespace vasp {
namespace {

using testing::ElementsAre;

std::string str(const boost::json::value& v) { return v.is_string() ? std::string(v.as_string()) : compact(toJSON(v)); }

boost::json::array logOf(store& s, const std::string& path) {
  auto text = readAtRef(s, path);
  EXPECT_TRUE(text.has_value());
  if (!text) return {};
  EXPECT_TRUE(text->ends_with("]\n"));
  auto v = parseJSON(*text);
  EXPECT_TRUE(v && v->is_array()) << *text;
  return v && v->is_array() ? v->as_array() : boost::json::array{};
}

TEST(gitLog, listsCommitsNewestFirstWithTheirFilesChatsAndWhatIsNotPushed) {
  gitRepo cloud;
  cloud.put("notes.md", "one\n");
  cloud.put("pic.png", binary(100, 'a'));
  cloud.commitAll("start");
  tempFolder work;
  gitIn(work.str(), {"clone", "-q", cloud.dir, "here"});
  std::string here = work / "here";
  writeFile(here + "/notes.md", "one\ntwo\nthree\n");
  writeFile(here + "/pic.png", binary(120, 'b'));
  gitIn(here, {"add", "-A"});
  gitIn(here, {"commit", "-qm", "fix layout (#12, see #12 and &#13;)", "-m", "closes #4\n\n  "});
  fs::remove(here + "/pic.png");
  writeFile(here + "/\"odd\".md", "x\n");
  gitIn(here, {"add", "-A"});
  gitIn(here, {"commit", "-qm", "tidy abc#7"});
  diskStore s(here, "k");

  auto all = logOf(s, "@log");
  ASSERT_EQ(all.size(), 3u);
  auto& newest = all[0].as_object();
  EXPECT_EQ(str(newest.at("subject")), "tidy abc#7");
  EXPECT_FALSE(newest.contains("chats"));
  EXPECT_EQ(newest.at("ahead"), boost::json::value(true));
  EXPECT_EQ(compact(toJSON(newest.at("files"))),
            R"([{"add":1,"code":"A","del":0,"file":"\"odd\".md"},{"add":null,"code":"D","del":null,"file":"pic.png"}])");
  auto& fix = all[1].as_object();
  EXPECT_EQ(compact(toJSON(fix.at("chats"))), "[12,4]");
  EXPECT_EQ(str(fix.at("body")), "closes #4");
  EXPECT_EQ(str(fix.at("author")), "t");
  EXPECT_EQ(str(fix.at("email")), "t@example.com");
  EXPECT_FALSE(all[2].as_object().contains("ahead"));  // already on the upstream
  EXPECT_THAT(std::string(all[2].as_object().at("decoration").as_string()), testing::HasSubstr("origin/"));
  EXPECT_EQ(str(newest.at("hash")), gitIn(here, {"rev-parse", "HEAD"}).substr(0, 40));
  EXPECT_EQ(std::string(newest.at("date").as_string()).size(), 25u);  // strict ISO 8601 with its offset

  // The first key of a commit record is its hash, as the record declares.
  EXPECT_TRUE(readAtRef(s, "@log")->starts_with("[{\"hash\":"));
  auto notes = logOf(s, "notes.md@log");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(compact(toJSON(notes[0].as_object().at("files"))),  // the whole commit, not just the file
            R"([{"add":2,"code":"M","del":0,"file":"notes.md"},{"add":null,"code":"M","del":null,"file":"pic.png"}])");
}

TEST(gitLog, failsToAnEmptyList) {
  tempFolder plain;
  diskStore s(plain.str(), "k");
  EXPECT_EQ(gitLog(s, "HEAD", "."), "[]\n");
  gitRepo r;
  r.put("a.md", "a");
  r.commitAll("a");
  diskStore t(r.dir, "k");
  EXPECT_EQ(gitLog(t, "--output=x", "."), "[]\n");
  EXPECT_EQ(gitLog(t, "HEAD", "*.md"), "[]\n");  // paths are names, never patterns
}

TEST(readAtRef, answersCommittedContentByRevision) {
  gitRepo r;
  r.put("notes.md", "first\n");
  r.commitAll("one");
  std::string first = gitIn(r.dir, {"rev-parse", "HEAD"}).substr(0, 40);
  r.put("notes.md", "second\n");
  r.commitAll("two");
  r.put("notes.md", "not committed\n");
  diskStore s(r.dir, "k");
  struct {
    std::string path;
    bool ok;
    std::string want;
  } cases[] = {
      {"notes.md@head", true, "second\n"},
      {"notes.md@" + first, true, "first\n"},
      {"notes.md@" + first.substr(0, 8), true, "first\n"},
      {"missing.md@head", false, ""},
      {"notes.md", false, ""},
      {"@head", false, ""},
      {"notes.md@", false, ""},
      {"notes.md@-output=leak", false, ""},  // never an option of git
      {"notes.md@--output=leak", false, ""},
      {"notes.md@nobranch", false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = readAtRef(s, c.path);
    EXPECT_EQ(got.has_value(), c.ok);
    if (c.ok && got) {
      EXPECT_EQ(*got, c.want);
    } else if (!got) {
      EXPECT_TRUE(got.error() == noSuchPath());
    }
  }
  EXPECT_FALSE(fs::exists(r / "leak:notes.md"));
  EXPECT_FALSE(fs::exists(r / "-output=leak:notes.md"));
}

TEST(atRef, splitsAtTheLastAt) {
  struct {
    std::string in;
    bool ok;
    std::string file, rev;
  } cases[] = {
      {"a/notes.md@log", true, "a/notes.md", "log"}, {"@log", true, "", "log"},
      {"me@home.png", true, "me", "home.png"},       {"a@b@head", true, "a@b", "head"},
      {"a@b/c", false, "", ""},                      {"a@b c", false, "", ""},
      {"plain.md", false, "", ""},                   {"x@", false, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = atRef(c.in);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got->file, c.file);
      EXPECT_EQ(got->rev, c.rev);
    }
  }
}

TEST(numbersIn, findsChatReferencesOnce) {
  struct {
    std::string text;
    std::vector<int64_t> want;
  } cases[] = {
      {"fix layout (#12, see #12 and &#13;)", {12}},
      {"#12", {12}},
      {"see #12.", {12}},
      {"a&#12;", {}},
      {"abc#12", {}},
      {"#12abc", {}},
      {"#12_", {}},
      {"##5 #", {5}},
      {"#3\n#1 #3 (#2)", {3, 1, 2}},
      {"#99999999999999999999 #4", {4}},
      {"é#6", {6}},  // only ASCII letters are word characters
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numbersIn(c.text), c.want);
  }
}

TEST(changesIn, pairsRawLinesWithTheirCounts) {
  std::string tail =
      "\n:100644 100644 aaa bbb M\tnotes.md\n"
      ":000000 100644 000 ccc A\t\"caf\\303\\251.md\"\n"
      ":100644 000000 ddd 000 D\tpic.png\n"
      ":bad line without tab\n"
      "\n"
      "3\t1\tnotes.md\n"
      "2\t0\t\"caf\\303\\251.md\"\n"
      "-\t-\tpic.png\n"
      "9\t9\tunknown.md\n";
  auto got = changesIn(tail);
  EXPECT_EQ(compact(toJSON(got)),
            R"([{"file":"notes.md","code":"M","add":3,"del":1},{"file":"café.md","code":"A","add":2,"del":0},)"
            R"({"file":"pic.png","code":"D","add":null,"del":null}])");
}

}  // namespace
}  // namespace vasp
