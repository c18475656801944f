// Where git is looked for, the one git path the process keeps, and the calls that run it.
#include "base/git.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace vasp {
namespace {

namespace fs = std::filesystem;

constexpr auto gitLimit = std::chrono::seconds(600);
// Asking a candidate for its version must not hold start-up for long.
constexpr auto probeLimit = std::chrono::seconds(60);

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string homeFolder() {
#ifdef _WIN32
  return envText("USERPROFILE");
#else
  std::string home = envText("HOME");
  if (!home.empty()) return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return "";
#endif
}

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::mutex foundMutex;
std::string foundGit;

runOptions gitOptions(const std::vector<std::string>& env) {
  runOptions o;
  o.env = env;
  o.limit = gitLimit;
  return o;
}

// Commands that only read a repository. A repository's own configuration may name programs for git
// to run (an fsmonitor, hooks after an index refresh); a listing or a status asked for by the server
// must never run them, so for these commands both are switched off ahead of everything else.
// Those below are the ones that look at the working folder or its index.
constexpr std::string_view readCommands[] = {"status", "diff", "ls-files", "log", "show"};

// commandOf is the git subcommand in args: the first word that is not a global option or its value.
std::string_view commandOf(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); i++) {
    std::string_view a = args[i];
    if (a == "-C" || a == "-c") {
      i++;
      continue;
    }
    if (!a.starts_with("-")) return a;
  }
  return "";
}

std::vector<std::string> guarded(const std::vector<std::string>& args) {
  auto command = commandOf(args);
  bool reads = false;
  for (auto r : readCommands) reads = reads || r == command;
  if (!reads) return args;
  std::vector<std::string> all{"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace

std::string appFolder() {
#ifdef _WIN32
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return "";
  return fs::path(std::wstring(buf, n)).parent_path().string();
#else
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "";
  return exe.parent_path().string();
#endif
}

std::string gitFolders() {
#ifdef _WIN32
  constexpr char separator = ';';
#else
  constexpr char separator = ':';
#endif
  std::vector<std::string> folders;
  auto add = [&](const std::string& base, std::string_view rest) {
    // A folder built on an unknown base would turn relative; leave it out instead.
    if (!base.empty()) folders.push_back((fs::path(base) / rest).make_preferred().string());
  };
#ifdef _WIN32
  add(envText("ProgramFiles"), "Git/cmd");
  add(homeFolder(), "AppData/Local/Programs/Git/cmd");
#else
  // The per-user programs folder is where a git installed without administrator rights lives.
  add(homeFolder(), ".local/bin");
#endif
  // The own git: a portable git provisioned into the app folder.
  add(appFolder(), "git/cmd");
  folders.push_back("/opt/homebrew/bin");
  folders.push_back("/usr/local/bin");

  std::string list;
  for (auto& f : folders) {
    if (!list.empty()) list += separator;
    list += f;
  }
  return list;
}

std::string localGit() {
  std::string candidates[] = {lookIn(envText("PATH"), "git"), lookIn(gitFolders(), "git")};
  for (auto& git : candidates) {
    if (git.empty()) continue;
    runOptions o;
    o.limit = probeLimit;
    if (run(git, {"--version"}, o)) return git;
  }
  return "";
}

std::string gitFound() {
  {
    std::lock_guard lock(foundMutex);
    if (!foundGit.empty()) return foundGit;
  }
  // The search runs programs, so it runs unlocked; two callers racing simply both search.
  std::string git = localGit();
  std::lock_guard lock(foundMutex);
  if (foundGit.empty()) foundGit = std::move(git);
  return foundGit;
}

result<runOutput> gitFull(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  std::string git = gitFound();
  if (git.empty()) return fail("git not found");
  return runFull(git, guarded(args), gitOptions(env));
}

result<std::string> gitEnv(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  std::string git = gitFound();
  if (git.empty()) return fail("git not found");
  return run(git, guarded(args), gitOptions(env));
}

result<std::string> gitAtEnv(const std::string& dir, const std::vector<std::string>& env,
                             const std::vector<std::string>& args) {
  std::vector<std::string> all{"-C", dir};
  all.insert(all.end(), args.begin(), args.end());
  return gitEnv(env, all);
}

result<std::string> gitAt(const std::string& dir, const std::vector<std::string>& args) {
  return gitAtEnv(dir, {}, args);
}

std::string gitSay(const std::string& dir, const std::vector<std::string>& args) {
  auto out = gitAt(dir, args);
  return out ? trimmed(*out) : "";
}

}  // namespace vasp
