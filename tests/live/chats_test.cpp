// Chats as files: numbering in order of creation that never gives a number twice (across threads and
// processes too), merged metadata, the waiting questions and pins, titles from the first question,
// unreadable files, and the paths and bodies of chat writes.
#include "live/chats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "live/events.h"

namespace vasp {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

// chatsFolder is a temporary git folder's chats folder.
struct chatsFolder {
  fs::path top;
  std::string dir;
  // The folder's name is made by mkdtemp from the template, and fs::canonical gives its path
  // without symlinks; dir is only named here, and the first put or mergeChatMeta writes into it.
  chatsFolder() {
    char name[] = "/tmp/vasp-chats-XXXXXX";
    top = fs::canonical(mkdtemp(name));
    dir = (top / "chats").string();
  }
  ~chatsFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(top, ec);
  }
  void put(const std::string& path, const std::string& text) const {
    // Parent folders are made first, so a nested path such as "c/0000000000017-dir.json/x" can be
    // written.
    fs::create_directories((fs::path(dir) / path).parent_path());
    std::ofstream(fs::path(dir) / path, std::ios::binary) << text;
  }
  // Unlike put, read takes a full path, so callers join f.dir themselves.
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // say writes one message file of chat id.
  void say(const std::string& id, int64_t ts, const std::string& mid, const std::string& role, const std::string& text,
           const std::string& at = "") const {
    char name[64];
    // The time is zero-padded to 13 digits so file names sort by time as text, e.g. ts 200 and mid
    // "a" give "0000000000200-a.json".
    std::snprintf(name, sizeof name, "%013lld-%s.json", (long long)ts, mid.c_str());
    // The author is always "al"; at is empty unless given.
    chatMessage m{mid, "al", role, text, ts, at, "", ""};
    put(id + "/" + name, toJSON(m));
  }
  void create(const std::string& id, int64_t created) const {
    // ASSERT inside a helper only returns from the helper, so the calling test goes on after a
    // failed merge.
    ASSERT_TRUE(mergeChatMeta(dir, id, R"({"state":"open","created":)" + std::to_string(created) + "}"));
  }
};

// Each chat becomes "id #number" so a whole list can be checked with one ElementsAre.
std::vector<std::string> idsOf(const std::vector<chatMeta>& chats) {
  std::vector<std::string> out;
  for (auto& c : chats) out.push_back(c.id + " #" + std::to_string(c.number));
  return out;
}

std::vector<std::string> textsOf(const std::vector<chatMessage>& messages) {
  std::vector<std::string> out;
  for (auto& m : messages) out.push_back(m.text);
  return out;
}

// Numbers follow the created times and not the ids: "zz-first" came first and gets #1, and lists
// run newest first.
TEST(listChats, numbersChatsInCreationOrderAndNeverGivesANumberTwice) {
  chatsFolder f;
  f.create("zz-first", 1000);
  f.create("mm-second", 2000);
  f.create("aa-third", 3000);
  EXPECT_THAT(idsOf(listChats(f.dir)), ElementsAre("aa-third #3", "mm-second #2", "zz-first #1"));
  // Removing chat #3 must not free its number for the next chat.
  fs::remove_all(fs::path(f.dir) / "aa-third");
  f.create("later", 4000);
  f.say("later", 5000, "m1", "user", "hello");
  auto landed = landChat(f.dir, "later");
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->number, 4);
  // The highest number given so far is kept in a file beside the folder, at dir + ".top".
  EXPECT_EQ(f.read(f.dir + ".top"), "4");
  EXPECT_THAT(idsOf(listChats(f.dir)), ElementsAre("later #4", "mm-second #2", "zz-first #1"));
  EXPECT_EQ(topNumber(f.dir), 4);
  // A number a chat already holds is above a lost or stale record: it is never given again either.
  fs::remove(f.dir + ".top");
  f.create("next", 6000);
  EXPECT_EQ(landChat(f.dir, "next")->number, 5);
}

TEST(landChat, numbersAreUniqueUnderConcurrentWriters) {
  chatsFolder f;
  constexpr int threads = 4, each = 10, children = 2;
  for (int c = 0; c < children; c++)
    for (int t = 0; t < threads; t++)
      for (int i = 0; i < each; i++) f.create("c" + std::to_string(c) + "-" + std::to_string(t) + "-" + std::to_string(i), 1);
  // Other processes writing the same folder at the same time as this one's threads.
  std::vector<pid_t> pids;
  for (int c = 1; c < children; c++) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int t = 0; t < threads; t++)
        for (int i = 0; i < each; i++)
          if (!landChat(f.dir, "c" + std::to_string(c) + "-" + std::to_string(t) + "-" + std::to_string(i))) _exit(1);
      _exit(0);
    }
    pids.push_back(pid);
  }
  std::vector<std::thread> running;
  for (int t = 0; t < threads; t++)
    running.emplace_back([&, t] {
      for (int i = 0; i < each; i++) EXPECT_TRUE(landChat(f.dir, "c0-" + std::to_string(t) + "-" + std::to_string(i)));
    });
  for (auto& r : running) r.join();
  for (auto pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<int64_t> numbers;
  auto all = listChats(f.dir);
  for (auto& c : all) numbers.insert(c.number);
  EXPECT_EQ(all.size(), size_t(children * threads * each));
  EXPECT_EQ(numbers.size(), all.size());
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), int64_t(all.size()));
}

// "x" is a field the program does not know; it must survive every later write.
TEST(mergeChatMeta, changesOnlyWhatIsSentAndKeepsTheCreator) {
  chatsFolder f;
  ASSERT_TRUE(mergeChatMeta(f.dir, "c", R"({"state":"open","created":5,"author":"al","home":"al/notes@main","x":[1]})"));
  f.say("c", 9, "m", "user", "first");
  ASSERT_TRUE(landChat(f.dir, "c"));
  // number, author and id in a merge are ignored, while name is taken.
  ASSERT_TRUE(mergeChatMeta(f.dir, "c", R"({"number":7,"name":"Plan","author":"bo","id":"other"})"));
  auto meta = readChatMeta(f.dir, "c");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->number, 1);
  EXPECT_EQ(meta->name, "Plan");
  EXPECT_EQ(meta->author, "al");
  EXPECT_EQ(meta->created, 5);
  EXPECT_EQ(meta->id, "c");
  // What the program does not know is kept through merges and landings alike.
  ASSERT_TRUE(landChat(f.dir, "c"));
  // The saved field order is number, state, author, name, created, updated, home, waiting, then
  // unknown fields; updated is 9 from the message, and the unanswered question waits.
  EXPECT_EQ(f.read(f.dir + "/c/chat.json"),
            R"({"number":1,"state":"open","author":"al","name":"Plan","created":5,"updated":9,"home":"al/notes@main",)"
            R"("waiting":[{"id":"m","author":"al","role":"user","text":"first","ts":9}],"x":[1]})"
            "\n");

  // A chat made without a time gets the time of its making.
  int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // No created field is sent, so the time of the merge in milliseconds is stored.
  ASSERT_TRUE(mergeChatMeta(f.dir, "new", R"({"state":"open"})"));
  EXPECT_GE(readChatMeta(f.dir, "new")->created, before);
}

TEST(mergeChatMeta, refusesABodyThatIsNotAJSONObjectAndChangesNothing) {
  chatsFolder f;
  ASSERT_TRUE(mergeChatMeta(f.dir, "c", R"({"state":"open","created":5})"));
  std::string was = f.read(f.dir + "/c/chat.json");
  // A truncated object, an array, a string, an empty body and two objects in a row are each
  // refused.
  for (auto body : {"{\"name\":", "[1,2]", "\"name\"", "", "{} {}"}) {
    SCOPED_TRACE(body);
    auto merged = mergeChatMeta(f.dir, "c", body);
    ASSERT_FALSE(merged);
    EXPECT_FALSE(merged.error().text().empty());
    EXPECT_EQ(f.read(f.dir + "/c/chat.json"), was);
  }
  // The refusal carries the same error text parseJSON gives for the body.
  EXPECT_EQ(parseJSON("{\"name\":").error().text(), mergeChatMeta(f.dir, "c", "{\"name\":").error().text());
  // Empty, ".", ".." and ids with a slash are refused as chat ids.
  for (auto id : {"", ".", "..", "a/b"}) EXPECT_FALSE(mergeChatMeta(f.dir, id, "{}")) << id;
}

TEST(landChat, questionsWaitUntilAnsweredAndNameTheChat) {
  chatsFolder f;
  f.create("c", 100);
  std::string longQuestion;
  for (int i = 0; i < 40; i++) longQuestion += "word  ";  // 200 characters, doubled spaces
  f.say("c", 200, "a", "user", longQuestion);
  f.say("c", 300, "b", "user", "second question", "notes.md");
  f.say("c", 400, "c", "agent", "an answer");
  // A blank text is skipped both as a question and as an answer.
  f.say("c", 500, "d", "user", "   ");  // blank: neither waits nor answers
  f.say("c", 600, "e", "user", "third question");
  f.say("c", 700, "f", "user", " \n");
  auto meta = landChat(f.dir, "c");
  ASSERT_TRUE(meta);
  // Only user messages after the last answer at 400 wait; "second question" came before it.
  EXPECT_THAT(textsOf(meta->waiting), ElementsAre("third question"));
  // Only the message said at a file ("notes.md") is pinned.
  EXPECT_THAT(textsOf(meta->pins), ElementsAre("second question"));
  // updated is the newest message's time, 700, even though that message is blank.
  EXPECT_EQ(meta->updated, 700);
  std::string want;
  // 16 × "word " is 80 characters: the name collapses the doubled spaces, cuts at 80 and adds "…".
  for (int i = 0; i < 16; i++) want += "word ";
  EXPECT_EQ(meta->name, want.substr(0, 80) + "…");
  // lastSaid passes over the blank messages at 500 and 700.
  EXPECT_EQ(lastSaid(f.dir, "c")->text, "third question");

  // A name already given stays; an answer after the last question clears the list.
  f.say("c", 800, "g", "", "answered");
  meta = landChat(f.dir, "c");
  EXPECT_TRUE(meta->waiting.empty());
  EXPECT_EQ(meta->name, want.substr(0, 80) + "…");
}

TEST(readChatMessages, skipsFilesThatAreNotMessages) {
  chatsFolder f;
  f.create("c", 1);
  f.say("c", 10, "a", "user", "one");
  // A truncated object, an array, a file not ending in .json and a folder named like a message are
  // all skipped.
  f.put("c/0000000000015-bad.json", "{\"text\":");
  f.put("c/0000000000016-list.json", "[1]");
  f.put("c/notes.txt", "{\"text\":\"not a message\"}");
  f.put("c/0000000000017-dir.json/x", "");
  // Messages come in file-name order, so this one sorts after the numbered files.
  f.put("c/zz-other.json", R"({"text":"any json name counts","role":"user"})");
  f.say("c", 20, "b", "user", "two");
  EXPECT_THAT(textsOf(readChatMessages(f.dir, "c")), ElementsAre("one", "two", "any json name counts"));
  EXPECT_TRUE(landChat(f.dir, "c"));
  EXPECT_FALSE(lastSaid(f.dir, "missing"));

  // A chat whose chat.json cannot be read is hidden from lists and cannot land.
  f.put("broken/chat.json", "{");
  // A plain file at the top of the folder is not a chat.
  f.put("plain.json", "{}");
  EXPECT_THAT(idsOf(listChats(f.dir)), ElementsAre("c #1"));
  EXPECT_TRUE(landChat(f.dir, "broken").error() == noSuchChat());
  // A folder that does not exist lists no chats and raises no error.
  EXPECT_TRUE(listChats(f.dir + "-missing").empty());
}

TEST(chatsOf, givesEveryChatItsHomeAndMembers) {
  chatsFolder f;
  f.create("c", 1);
  // Each chat gets the given home and members; with no messages its updated equals its created
  // time.
  auto all = chatsOf(f.dir, "al/notes@main", {"al", "bo"});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(toJSON(all[0]),
            R"({"id":"c","number":1,"state":"open","created":1,"updated":1,"home":"al/notes@main","members":["al","bo"]})"
            "\n");
}

TEST(firstWords, collapsesWhiteSpaceAndCutsAt80Characters) {
  std::string eighty(80, 'x'), accents;
  // Each "é" is two bytes in UTF-8, so 80 characters are 160 bytes.
  for (int i = 0; i < 81; i++) accents += "é";
  struct {
    std::string in, want;
  } cases[] = {
      {"  a \t b\n\nc  ", "a b c"},
      {eighty, eighty},
      {eighty + "y", eighty + "…"},
      {eighty + " y", eighty + "…"},
      {accents, accents.substr(0, 160) + "…"},  // characters, not bytes
      {"a\u00a0\u3000b", "a b"},
      {"", ""},
  };
  // The cases expect runs of white space, including a no-break space and an ideographic space, to
  // become one space, and anything past 80 characters to be cut to "…".
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(firstWords(c.in), c.want);
  }
}

// A chat path must start with ".vasp/chats/", then a non-empty id and a slash; the file part may
// be empty or nested.
TEST(chatFile, splitsChatPaths) {
  struct {
    std::string path;
    bool ok;
    std::string id, file;
  } cases[] = {
      {".vasp/chats/c1/chat.json", true, "c1", "chat.json"},
      {".vasp/chats/c1/", true, "c1", ""},
      {".vasp/chats/c1/a/b.json", true, "c1", "a/b.json"},
      {".vasp/chats/c1", false, "", ""},
      {".vasp/chats//x", false, "", ""},
      {".vasp/chats", false, "", ""},
      {"notes/.vasp/chats/c/x", false, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = chatFile(c.path);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got->id, c.id);
      EXPECT_EQ(got->file, c.file);
    }
  }
  // chatShare takes the chats folder itself or anything below it, but not a name that only begins
  // with it.
  EXPECT_TRUE(chatShare(".vasp/chats"));
  EXPECT_TRUE(chatShare(".vasp/chats/c/chat.json"));
  EXPECT_FALSE(chatShare(".vasp/chatsx"));
  EXPECT_FALSE(chatShare(".vasp/members"));
  EXPECT_FALSE(chatShare("chats/x"));
}

// The given author replaces the body's author, a branch already in the body wins over the given
// one, no branch is added when message is false or the branch is empty, and a body that is not an
// object comes back as it was.
TEST(signedBody, signsObjectsForTheirAuthorAndBranch) {
  struct {
    std::string body, author;
    bool message;
    std::string branch, want;
  } cases[] = {
      {R"({"text":"hi","author":"mallory"})", "al", true, "main", R"({"author":"al","branch":"main","text":"hi"})" "\n"},
      {R"({"text":"hi","branch":"dev"})", "al", true, "main", R"({"author":"al","branch":"dev","text":"hi"})" "\n"},
      {R"({"name":"x"})", "al", false, "main", R"({"author":"al","name":"x"})" "\n"},
      {R"({"text":"hi","author":"bo"})", "", true, "", R"({"author":"bo","text":"hi"})" "\n"},
      {"not json", "al", true, "main", "not json"},
      {"[1]", "al", true, "main", "[1]"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(signedBody(c.body, c.author, c.message, c.branch), c.want);
  }
}

TEST(heardChat, announcesTheChatOnItsPlace) {
  // seq is 1 because nothing else is emitted on this place.
  heardChat("chats-place", "c9");
  auto got = logSince("chats-place", 0);
  ASSERT_EQ(got.events.size(), 1u);
  EXPECT_EQ(got.events[0].msg, R"({"chat":"c9","seq":1,"type":"chat"})");
}

}  // namespace
}  // namespace vasp
