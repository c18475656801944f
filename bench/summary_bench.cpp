// A listing with change summaries of the top folder of a 10,000-file repository with 100 changed files
// (70 edited texts, 10 grown pictures, 10 new files, 10 deletions), beside its floor measured in the
// same run: the bare git commands that summary must run, started one after another with their output
// read whole. Prints the ratio of real times at the end (goal <= 1.30), and beside it the ratio of
// processor time spent by the program and its git children together, which a loaded machine disturbs less.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/git.h"
#include "base/json.h"
#include "bench/setup.h"
#include "store/disk_store.h"
#include "store/kinds.h"
#include "store/summary.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string picture(size_t size, char seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 3) out[i] = char(seed + i % 7);
  return out;
}

std::string note(int n) {
  std::string out;
  for (int i = 0; i < 10; i++) out += "note " + std::to_string(n) + " line " + std::to_string(i) + "\n";
  return out;
}

// bare runs git with args in dir straight through posix_spawn and reads its output whole: the least
// any caller of git pays.
size_t bare(const std::string& git, const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {git, "-C", dir};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return 0;
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_adddup2(&acts, out[1], 1);
  posix_spawn_file_actions_addclose(&acts, out[0]);
  pid_t pid;
  int started = posix_spawn(&pid, git.c_str(), &acts, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acts);
  close(out[1]);
  size_t total = 0;
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) total += size_t(n);
  close(out[0]);
  if (started == 0) waitpid(pid, nullptr, 0);
  return total;
}

// busy is the processor time, in milliseconds, this process and its finished children have used.
double busy() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  }
  return total;
}

// place is the repository, made once for the whole run.
struct place {
  vasp::benchDir scratch{"summary"};
  std::string& dir = scratch.path;
  std::vector<std::vector<std::string>> commands;  // what the summary runs, arguments worked out once
  place() {
    for (int p = 1; p <= 10; p++)
      for (int s = 1; s <= 10; s++) {
        std::string folder = dir + "/part " + std::to_string(p) + "/sec " + std::to_string(s) + "/";
        for (int n = 1; n <= 98; n++) writeFile(folder + "note " + std::to_string(n) + ".md", note(n));
        for (int n = 1; n <= 2; n++) writeFile(folder + "pic " + std::to_string(n) + ".png", picture(1000, char(n)));
      }
    std::vector<std::string> env = {"GIT_AUTHOR_NAME=b", "GIT_AUTHOR_EMAIL=b@example.com", "GIT_COMMITTER_NAME=b",
                                    "GIT_COMMITTER_EMAIL=b@example.com"};
    (void)vasp::gitAtEnv(dir, env, {"init", "-q"});
    (void)vasp::gitAtEnv(dir, env, {"add", "-A"});
    (void)vasp::gitAtEnv(dir, env, {"commit", "-qm", "start"});
    for (int p = 1; p <= 7; p++)
      for (int n = 1; n <= 10; n++)
        writeFile(dir + "/part " + std::to_string(p) + "/sec 1/note " + std::to_string(n) + ".md", note(n) + "more\n");
    for (int s = 1; s <= 10; s++)
      writeFile(dir + "/part 8/sec " + std::to_string(s) + "/pic 1.png", picture(1500, 9));
    for (int n = 1; n <= 10; n++) writeFile(dir + "/part 9/sec 1/new " + std::to_string(n) + ".md", note(n));
    std::vector<std::string> deleted = {"part 10/sec 1/note 1.md", "part 10/sec 1/note 2.md", "part 10/sec 1/note 3.md",
                                        "part 10/sec 1/note 4.md", "part 10/sec 1/note 5.md", "part 10/sec 2/pic 1.png",
                                        "part 10/sec 2/pic 2.png", "part 10/sec 3/note 1.md", "part 10/sec 3/note 2.md",
                                        "part 10/sec 3/note 3.md"};
    for (auto& d : deleted) fs::remove(dir + "/" + d);
    // The commands the summary runs here, with the paths it hands them.
    std::vector<std::string> binaries, candidates;
    for (int s = 1; s <= 10; s++) binaries.push_back("part 8/sec " + std::to_string(s) + "/pic 1.png");
    binaries.insert(binaries.end(), {"part 10/sec 2/pic 1.png", "part 10/sec 2/pic 2.png"});
    std::sort(binaries.begin(), binaries.end());
    for (int n = 1; n <= 10; n++) candidates.push_back("part 9/sec 1/new " + std::to_string(n) + ".md");
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& paths) {
      args.push_back("--");
      args.insert(args.end(), paths.begin(), paths.end());
      return args;
    };
    commands = {
        {"--no-optional-locks", "status", "--porcelain"},
        {"diff", "HEAD", "--numstat"},
        {"diff", "HEAD", "--name-only", "--diff-filter=D"},
        with({"--literal-pathspecs", "ls-tree", "-r", "-z", "HEAD"}, deleted),
        {"ls-files", "-z", "--others", "--exclude-standard"},
        with({"--literal-pathspecs", "ls-tree", "-r", "-l", "-z", "HEAD"}, binaries),
    };
    // The new files share a base name with no deleted file and lie in no folder that lost one, so the
    // summary hashes nothing: no hash-object here either.
    (void)candidates;
  }
};

const place& shared() {
  static const place p;
  return p;
}

void bareGitCommands(benchmark::State& state) {
  auto& p = shared();
  std::string git = vasp::gitFound();
  double before = busy();
  for (auto _ : state) {
    size_t bytes = 0;
    for (auto& c : p.commands) bytes += bare(git, p.dir, c);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["busy_ms"] = (busy() - before) / double(state.iterations());
}

void summaryListing(benchmark::State& state) {
  auto& p = shared();
  vasp::diskStore s(p.dir, "bench");
  size_t bytes = 0;
  double before = busy();
  for (auto _ : state) {
    auto rows = s.list("");
    auto diff = vasp::diffOf(s);
    if (!rows || !diff || diff->gone.size() != 10 || diff->fresh.size() != 10 || diff->stats.size() != 90) {
      state.SkipWithError("the summary is not the one the repository holds");
      break;
    }
    vasp::enrichWith(&*diff, s, "", *rows);
    std::string json = vasp::toJSON(*rows);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["json_bytes"] = double(bytes);
  state.counters["busy_ms"] = (busy() - before) / double(state.iterations());
}

BENCHMARK(bareGitCommands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(summaryListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The client's view modules, as start-up reads them, when the source tree is at hand.
  if (auto here = getenv("VASP_SRC")) vasp::loadViewExts(*vasp::diskTree(here));
  return vasp::runBenches(argc, argv, [](auto& t) {
    if (t.contains("bareGitCommands") && t.contains("summaryListing"))
      std::printf("summaryListing / bareGitCommands: %.2f real (goal <= 1.30), %.2f busy\n",
                  t["summaryListing"].real / t["bareGitCommands"].real,
                  t["summaryListing"].busy / t["bareGitCommands"].busy);
  });
}
