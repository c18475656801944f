// The keeper's git commands, each one git process with a time limit (base/git.h).
#include "house/git_work.h"

#include <sstream>

#include "base/cloud_ca.h"
#include "base/git.h"
#include "house/cloud_git.h"
#include "house/house.h"

namespace vasp {

namespace {

std::string trimmed(const std::string& s) {
  const char* space = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}

bool hasLine(const std::string& text, const std::string& want) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (trimmed(line) == want) return true;
  return false;
}

// A background pull has nobody to answer a password prompt, and trusts the cloud as this process does.
// A checkout in a house fetches with its account's credentials: the cloud's repositories are private.
std::vector<std::string> pullEnv(const std::string& dir) {
  std::vector<std::string> env{"GIT_TERMINAL_PROMPT=0"};
  for (auto& e : cloudGitEnv()) env.push_back(e);
  if (auto h = houseHolding(dir))
    for (auto& e : cloudGitFor(*h)) env.push_back(e);
  return env;
}

}  // namespace

result<std::string> gitTrimmed(const std::string& dir, const std::vector<std::string>& env,
                               const std::vector<std::string>& args) {
  auto out = gitAtEnv(dir, env, args);
  if (!out) return std::unexpected(out.error());
  return trimmed(*out);
}

result<bool> hasStaged(const std::string& dir) {
  auto out = gitTrimmed(dir, {}, {"diff", "--cached", "--name-only"});
  if (!out) return std::unexpected(out.error());
  return !out->empty();
}

std::string upstreamOf(const std::string& dir) {
  auto remotes = gitTrimmed(dir, {}, {"remote"});
  if (!remotes || !hasLine(*remotes, "quorbel")) return "";
  auto branch = gitTrimmed(dir, {}, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!branch || branch->empty() || *branch == "HEAD") return "";
  return "quorbel/" + *branch;
}

result<> pull(const std::string& dir) {
  std::string upstream = upstreamOf(dir);
  if (upstream.empty()) return {};
  std::string remote = upstream.substr(0, upstream.find('/'));
  const auto noPrompt = pullEnv(dir);
  if (auto f = gitTrimmed(dir, noPrompt, {"fetch", "-q", remote}); !f) return std::unexpected(f.error());
  auto status = gitTrimmed(dir, noPrompt, {"status", "--porcelain"});
  if (!status) return std::unexpected(status.error());
  if (!status->empty()) return {};
  if (auto m = gitTrimmed(dir, noPrompt, {"merge", "--ff-only", "-q", upstream}); !m)
    return std::unexpected(m.error());
  return {};
}

result<> setRemote(const std::vector<std::string>& env, const std::string& dir, const std::string& name,
                   const std::string& url) {
  // "--" keeps a name or url that starts with "-" from reading as an option.
  bool known = gitTrimmed(dir, env, {"remote", "get-url", "--", name}).has_value();
  auto done = gitTrimmed(dir, env, {"remote", known ? "set-url" : "add", "--", name, url});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace vasp
