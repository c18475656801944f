// birth_bench: the birth of a 1,000-file folder of a house (its repository made on the cloud, its
// history committed and pushed) through birthRoot, against the bare git commands and one HTTP request
// doing the same, side by side against one `quorbel cloud` on loopback. Prints both medians and their
// ratio (goal: at most 1.3x).
// A plain program: run it by hand (`birth_bench [rounds] [quorbel]`; quorbel defaults to the one
// beside this program).
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/git.h"
#include "base/ids.h"
#include "base/json.h"
#include "bench/setup.h"
#include "house/cloud_ask.h"
#include "house/cloud_link.h"
#include "house/git_files.h"
#include "house/keeper.h"

extern char** environ;

namespace {

using namespace vasp;
using namespace std::chrono_literals;
using clock_ = std::chrono::steady_clock;
namespace fs = std::filesystem;

[[noreturn]] void quit(const std::string& why) {
  std::fprintf(stderr, "birth_bench: %s\n", why.c_str());
  std::exit(1);
}

// stillHouse keeps the house folder without adopting what lands in it (the bench births its folders
// itself) and without walking the 1,000-file folders a plain folder's keeper would walk: a house's
// own keeper looks one level deep only.
class stillHouse : public kept {
 public:
  bool commit(const std::string&, const std::string&) override { return true; }
  stamped stamps() override { return {{}, true}; }
};

double ms(clock_::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// cloudProcess is `quorbel cloud` with its standard output and error on pipes.
struct cloudProcess {
  pid_t pid = -1;
  FILE* out = nullptr;
  int err = -1;
  std::string errText;

  cloudProcess(const std::string& quorbel, const std::string& data, const std::string& home) {
    int o[2], e[2];
    if (pipe(o) || pipe(e)) quit("pipe");
    std::vector<std::string> env;
    for (char** p = environ; *p; p++) {
      std::string kv = *p;
      std::string k = kv.substr(0, kv.find('='));
      if (k != "HOME" && k != "QUORBEL_DATA" && k != "QUORBEL_LISTEN" && k != "SMTP_HOST" && k != "QUORBEL_CLOUD")
        env.push_back(kv);
    }
    env.insert(env.end(), {"HOME=" + home, "QUORBEL_DATA=" + data, "QUORBEL_LISTEN=127.0.0.1:0"});
    std::vector<char*> envp, argv{const_cast<char*>("quorbel"), const_cast<char*>("cloud"), nullptr};
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    posix_spawn_file_actions_addclose(&fa, o[0]);
    posix_spawn_file_actions_addclose(&fa, e[0]);
    if (posix_spawn(&pid, quorbel.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
      quit("cannot start " + quorbel);
    posix_spawn_file_actions_destroy(&fa);
    close(o[1]);
    close(e[1]);
    out = fdopen(o[0], "r");
    err = e[0];
  }
  ~cloudProcess() {
    if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    if (out) fclose(out);
    if (err >= 0) close(err);
  }
  // firstLine is the "http://HOST:PORT" line the cloud prints once it listens.
  std::string firstLine() {
    char buf[256];
    if (!fgets(buf, sizeof buf, out)) quit("the cloud did not start");
    return buf;
  }
  // codeFor reads standard error until the sign-in code for email shows.
  std::string codeFor(const std::string& email) {
    std::regex line("sign-in code for " + std::regex_replace(email, std::regex(R"([.+])"), R"(\$&)") + R"(: (\d{6}))");
    char buf[4096];
    for (;;) {
      std::smatch m;
      if (std::regex_search(errText, m, line)) return m[1].str();
      ssize_t n = read(err, buf, sizeof buf);
      if (n <= 0) quit("no sign-in code");
      errText.append(buf, size_t(n));
    }
  }
};

std::string field(const std::string& json, const char* name) {
  auto v = parseJSON(json);
  if (!v || !v->is_object() || !v->as_object().contains(name) || !v->as_object().at(name).is_string()) return "";
  return std::string(v->as_object().at(name).as_string());
}

// fill writes the folder's 1,000 files: 20 folders of 50 files of about 1 KiB each.
void fill(const std::string& dir) {
  std::string text;
  for (int i = 0; i < 24; i++) text += "A line of the folder's text, the same in every file of it.\n";
  for (int d = 0; d < 20; d++) {
    fs::create_directories(dir + "/part" + std::to_string(d));
    for (int f = 0; f < 50; f++)
      std::ofstream(dir + "/part" + std::to_string(d) + "/note" + std::to_string(f) + ".md", std::ios::binary)
          << "# Note " << d << "." << f << "\n" << text;
  }
}

void must(const result<std::string>& r, const char* what) {
  if (!r) quit(std::string(what) + ": " + r.error().text());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string quorbel = argc > 2 ? argv[2] : (fs::read_symlink("/proc/self/exe").parent_path() / "quorbel").string();
  benchDir scratch("birth");
  std::string home = scratch.path + "/home";
  fs::create_directories(home);
  std::ofstream(home + "/.gitconfig") << "[user]\n\tname = Bench\n\temail = bench@example.com\n";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);

  cloudProcess cloud(quorbel, scratch.path + "/data", scratch.path + "/cloudhome");
  std::smatch m;
  std::string first = cloud.firstLine();
  if (!std::regex_search(first, m, std::regex(R"(http://(127\.0\.0\.1:\d+))"))) quit("the cloud said " + first);
  std::string origin = "https://" + m[1].str();
  std::string ca = scratch.path + "/data/.cert.pem";
  ::setenv("QUORBEL_CLOUD_CA", ca.c_str(), 1);

  headers none;
  const std::string email = "ann@example.com";
  if (cloudAsk("POST", origin + "/api/token", R"({"email":")" + email + "\"}", "", none, 10s, 4096).status != 200)
    quit("no sign-in code was sent");
  auto in = cloudAsk("POST", origin + "/api/login",
                     R"({"email":")" + email + R"(","code":")" + cloud.codeFor(email) + R"(","name":"ann"})", "", none,
                     10s, 4096);
  std::string token = field(in.body, "token");
  if (token.empty()) quit("sign-in failed: " + in.body);
  cloudLink().origin = [origin] { return origin; };
  cloudLink().token = [token] { return token; };
  std::string shelf = home + "/Quorbel";
  addKind([shelf](const std::string&, const std::string& dir) -> std::shared_ptr<kept> {
    bool houseFolder = dir.starts_with(shelf) && dir.find('/', shelf.size() + 1) == std::string::npos;
    return houseFolder ? std::make_shared<stillHouse>() : nullptr;
  });
  auto h = addHouse("ann", token);
  if (!h) quit("no house");
  const auto env = credsOf(*h).env;

  // birth: the house's own; bare: the same steps as plain git commands and one request.
  auto birth = [&](const std::string& name) {
    std::string dir = h->root + "/" + name;
    fill(dir);
    auto t0 = clock_::now();
    birthRoot(h, dir);
    auto t = clock_::now() - t0;
    if (gitConf(dir, "remote \"quorbel\"", "url").empty()) quit("birth of " + name + " failed");
    return ms(t);
  };
  auto bare = [&](const std::string& name) {
    std::string dir = scratch.path + "/" + name;
    fill(dir);
    auto t0 = clock_::now();
    must(gitAt(dir, {"init", "-q", "-b", "main"}), "init");
    must(gitAt(dir, {"add", "-A"}), "add");
    must(gitAt(dir, {"commit", "-q", "-m", "Initial commit"}), "commit");
    auto made = cloudAsk("PUT", origin + "/api/users/ann/file/me/" + name + "/", newRepoID(), token, none, 5s, 4096);
    if (made.status != 204) quit("the cloud did not make " + name);
    must(gitAtEnv(dir, env, {"remote", "add", "quorbel", origin + "/ann/" + name + ".git"}), "remote");
    must(gitAtEnv(dir, env, {"push", "-q", "-u", "quorbel", "HEAD"}), "push");
    return ms(clock_::now() - t0);
  };

  (void)birth("warm-birth");
  (void)bare("warm-bare");
  std::vector<double> births, bares;
  for (int r = 0; r < rounds; r++) {
    // Alternating which goes first keeps a drift of the machine from favouring one side.
    if (r % 2 == 0) {
      births.push_back(birth("born" + std::to_string(r)));
      bares.push_back(bare("bare" + std::to_string(r)));
    } else {
      bares.push_back(bare("bare" + std::to_string(r)));
      births.push_back(birth("born" + std::to_string(r)));
    }
  }
  double b = median(births), p = median(bares);
  std::printf("birth of a 1,000-file folder, median of %d:\n", rounds);
  std::printf("  birthRoot               %8.1f ms\n", b);
  std::printf("  bare git + one request  %8.1f ms\n", p);
  std::printf("  ratio %.2fx (goal <= 1.3x)\n", p > 0 ? b / p : 0.0);
  return 0;
}
