// The child-process runner against real programs: outputs and failures, big pipes both ways, environment,
// working folder, descriptors, threads, and the time limit.
#include "base/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace vasp {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
namespace fs = std::filesystem;

// mkdtemp makes a unique folder from the XXXXXX template, and canonical resolves it to its real
// path so that it compares equal to what pwd prints in the child. The destructor removes the whole
// tree.
struct tempFolder {
  fs::path path;
  tempFolder() {
    char name[] = "/tmp/vasp-process-XXXXXX";
    path = fs::canonical(mkdtemp(name));
  }
  ~tempFolder() { fs::remove_all(path); }
};

// A Mersenne Twister with a fixed seed gives bytes that look random, NUL and high bytes included,
// yet repeat exactly between runs.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Every run gets a 20-second limit, so a hung child fails its test instead of stalling the suite;
// omitted input and folder stay empty strings.
runOptions with(std::vector<std::string> env, std::string input = "", std::string dir = "") {
  runOptions o;
  o.env = std::move(env);
  o.input = std::move(input);
  o.dir = std::move(dir);
  o.limit = 20s;
  return o;
}

// gone says whether a process has ended: no longer listed, or a zombie left to whoever adopted it.
bool gone(const std::string& pid) {
  // A pid with no /proc entry has already been reaped, so it counts as gone.
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The state letter follows ") " after the command name, and that name may itself hold
  // parentheses, so the last ')' is searched; for "123 (sh) Z ..." the letter at close + 2 is "Z".
  auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

// Polls gone every 10ms and returns false only once the deadline has passed with the process still
// there.
bool goneWithin(const std::string& pid, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (!gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(run, givesOutputOrAnErrorWithStandardError) {
  tempFolder dir;
  // Set in this process so the cases can check that the child inherits it and that options.env
  // overrides it; it is unset after the loop.
  setenv("VASP_RUN_OLD", "old", 1);
  // The env cases show that a later duplicate entry wins ("b" over "a") and that a NUL byte in an
  // argument is refused before anything runs.
  struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    runOptions options;
    bool ok;
    std::string out;  // the output when ok, a part of the error text otherwise
  } cases[] = {
      {"exit 0", "printf", {"%s|%s", "a b", "c"}, with({}), true, "a b|c"},
      {"non-zero exit", "ls", {"/vasp-none"}, with({}), false,
       "ls /vasp-none: exit status 2: ls: cannot access '/vasp-none'"},
      {"ended by a signal", "sh", {"-c", "kill -9 $$"}, with({}), false, "sh -c kill -9 $$: signal 9"},
      {"missing program", "vasp-no-such-program", {}, with({}), false, "vasp-no-such-program: program not found"},
      {"missing path", "/vasp-none/prog", {"x"}, with({}), false, "prog x: no such file or directory"},
      {"input", "cat", {}, with({}, "one\ntwo"), true, "one\ntwo"},
      {"no input reads /dev/null", "cat", {}, with({}), true, ""},
      {"env entry", "printenv", {"VASP_RUN_X"}, with({"VASP_RUN_X=a", "VASP_RUN_X=b"}), true, "b\n"},
      {"env overrides ours", "printenv", {"VASP_RUN_OLD"}, with({"VASP_RUN_OLD=new"}), true, "new\n"},
      {"our env passes", "printenv", {"VASP_RUN_OLD"}, with({}), true, "old\n"},
      {"working folder", "pwd", {}, with({}, "", dir.path), true, dir.path.string() + "\n"},
      {"missing working folder", "pwd", {}, with({}, "", dir.path / "none"), false, "pwd: working folder"},
      {"nul in an argument", "printf", {std::string("a\0b", 3)}, with({}), false, "nul byte"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = run(c.program, c.args, c.options);
    // The streamed text shows the output or the error that actually came back, so a wrong ok flag
    // is easy to read.
    ASSERT_EQ(got.has_value(), c.ok) << (got ? *got : got.error().text());
    if (c.ok) {
      EXPECT_EQ(*got, c.out);
    } else {
      EXPECT_THAT(got.error().text(), HasSubstr(c.out));
    }
  }
  unsetenv("VASP_RUN_OLD");
}

TEST(run, carriesMebibytesThroughAllThreePipesAtOnce) {
  // 6 << 20 is 6 MiB, far more than a pipe holds, so a runner that wrote all input before reading
  // any output would block for good.
  std::string input = noise(6 << 20, 1);
  auto echoed = run("cat", {}, with({}, input));
  ASSERT_TRUE(echoed) << echoed.error().text();
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing megabytes of both strings.
  EXPECT_TRUE(*echoed == input);

  // tee writes everything to standard output and standard error while still reading its input.
  auto both = runFull("tee", {"/dev/stderr"}, with({}, input));
  ASSERT_TRUE(both) << both.error().text();
  EXPECT_EQ(both->status, 0);
  EXPECT_TRUE(both->out == input);
  // Only the final 64 KiB of standard error is kept: for 6 MiB of input, the first 6 MiB minus 64
  // KiB are dropped.
  EXPECT_TRUE(both->err == input.substr(input.size() - 64 * 1024)) << both->err.size();
}

TEST(run, survivesAChildThatLeavesItsInputUnread) {
  // true exits without reading its 4 MiB of input, so writing meets a closed pipe; the run must
  // still count as a success.
  auto got = run("true", {}, with({}, noise(4 << 20, 2)));
  EXPECT_TRUE(got) << got.error().text();
}

TEST(runFull, keepsOutputOfANonZeroExit) {
  auto got = runFull("sh", {"-c", "echo out; echo err >&2; exit 3"}, with({}));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->status, 3);
  EXPECT_EQ(got->out, "out\n");
  EXPECT_EQ(got->err, "err\n");
  // The error text joins program, arguments, status and standard error, and the trailing newline
  // of "err\n" is left out.
  EXPECT_EQ(exitError("sh", {"-c", "x"}, *got).text(), "sh -c x: exit status 3: err");
}

TEST(run, leaksNoDescriptorsToTheChild) {
  // Opened the way careless code would, without close-on-exec.
  int file = open("/dev/null", O_RDONLY);
  // Like the file above, the pipe ends lack close-on-exec, so only the runner can keep them from
  // the child.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A control probe: descriptor 2 must exist in the child, so an "exit status 1" in the loop below
  // means that descriptor is absent, not that the probe fails.
  ASSERT_TRUE(run("test", {"-e", "/proc/self/fd/2"})) << "the probe must see standard error";
  for (int fd : {file, ends[0], ends[1]}) {
    SCOPED_TRACE(fd);
    auto got = run("test", {"-e", "/proc/self/fd/" + std::to_string(fd)});
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().text(), HasSubstr("exit status 1"));
  }
  close(file);
  close(ends[0]);
  close(ends[1]);
}

TEST(run, servesManyThreadsAtOnce) {
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  // Eight threads run five times each, with sizes that differ per thread and seeds t*10+i that are
  // all distinct (0 to 74). Outputs swapped between concurrent runs would therefore show as
  // mismatches.
  for (unsigned t = 0; t < 8; t++) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 5; i++) {
        std::string input = noise(200000 + t, t * 10 + i);
        auto got = run("cat", {}, with({"VASP_T=" + std::to_string(t)}, input));
        // Failures are counted in an atomic and checked once, after all threads have joined.
        if (!got || *got != input) wrong++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(runLimit, killsTheChildAndWhatItStartedWhenTimeRunsOut) {
  tempFolder dir;
  std::string pids = dir.path / "pids";
  runOptions o;
  o.limit = 1s;
  auto start = std::chrono::steady_clock::now();
  // The script puts sleep 30 in the background, writes its own pid ($$) and the sleeper's ($!) to
  // the file passed as $1 (the "sh" fills $0), then waits. Only the 1s limit can end it.
  auto got = run("sh", {"-c", "sleep 30 & echo $$ $! > \"$1\"; wait", "sh", pids}, o);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text(), HasSubstr("timed out"));
  EXPECT_LT(took, 5s);

  std::ifstream in(pids);
  std::string shell, sleeper;
  ASSERT_TRUE(in >> shell >> sleeper);
  // The child itself is reaped before run returns; its own child dies with the group.
  EXPECT_FALSE(fs::exists("/proc/" + shell)) << "child left behind";
  // The grandchild is not waited on by run, so it is polled for up to 5s; gone also accepts a
  // zombie left to its new parent.
  EXPECT_TRUE(goneWithin(sleeper, 5000ms)) << "grandchild left running";
}

TEST(runLimit, appliesWhileInputIsStillBeingWritten) {
  runOptions o;
  o.limit = 500ms;
  // sleep never reads its 8 MiB of input, so the pipe fills and writing blocks; the limit has to
  // cut in during that write, and the message gives it as "500ms".
  o.input = noise(8 << 20, 3);
  auto start = std::chrono::steady_clock::now();
  auto got = run("sleep", {"30"}, o);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "sleep 30: timed out after 500ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace vasp

namespace vasp {
namespace {

// With clean set, the child sees only o.env, so the variable set here reaches it as empty while
// SEEN comes through.
TEST(runFull, streamsInputAndOutputPieceByPieceWithOnlyTheGivenEnvironment) {
  ::setenv("VASP_SECRET_FOR_TEST", "leaked", 1);
  runOptions o;
  o.clean = true;
  o.env = {"PATH=/usr/bin:/bin", "SEEN=yes"};
  // Four mebibytes fed in small pieces come back whole through the sink, while the child still runs.
  std::string in(4 << 20, 'x');
  // Every 997th byte becomes a letter, so a piece delivered out of place would change the content
  // and fail starts_with.
  for (size_t i = 0; i < in.size(); i += 997) in[i] = char('a' + i % 26);
  size_t at = 0, pieces = 0;
  // Each call copies at most 1000 bytes, or n if smaller, or what remains. It returns 0 once all
  // is given, after which cat sees the end of its input and the shell goes on to echo.
  o.feed = [&](char* buf, size_t n) {
    size_t k = std::min({n, size_t(1000), in.size() - at});
    std::memcpy(buf, in.data() + at, k);
    at += k;
    return k;
  };
  std::string out;
  // Every piece of standard output goes to the sink, which returns true to keep receiving;
  // done->out therefore stays empty.
  o.sink = [&](std::string_view piece) {
    out.append(piece);
    pieces++;
    return true;
  };
  auto done = runFull("/bin/sh", {"-c", "cat; echo \"|$SEEN|$VASP_SECRET_FOR_TEST|\""}, o);
  ::unsetenv("VASP_SECRET_FOR_TEST");
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->out, "") << "a sink takes all of standard output";
  // The extra 7 bytes are "|yes||\n": bars around SEEN's value and the empty variable, then the
  // newline.
  ASSERT_EQ(out.size(), in.size() + 7);
  EXPECT_TRUE(out.starts_with(in));
  EXPECT_EQ(out.substr(in.size()), "|yes||\n");
  EXPECT_GT(pieces, 1u);

  // A sink that refuses more ends the child, and the run fails.
  o.feed = nullptr;
  // Refusing the first piece must stop yes, which would otherwise print forever, and runFull then
  // reports failure.
  o.sink = [](std::string_view) { return false; };
  auto refused = runFull("/bin/sh", {"-c", "yes"}, o);
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace vasp
