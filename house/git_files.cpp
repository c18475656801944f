// Reading git's config and HEAD files by hand: a keeper asks on every start, and a git process each
// time would cost more than the answer.
#include "house/git_files.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace vasp {

namespace {

// fileText reads a regular file whole; a folder or anything unreadable is none.
std::optional<std::string> fileText(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// sectionName turns "[remote   "x"]" into `remote "x"`.
std::string sectionName(std::string_view line) {
  std::string inner = trimmed(line);
  if (inner.starts_with('[')) inner.erase(0, 1);
  if (inner.ends_with(']')) inner.pop_back();
  std::string out;
  bool gap = false;
  for (char c : trimmed(inner)) {
    if (space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string gitConf(const std::string& dir, const std::string& section, const std::string& key) {
  auto text = fileText(gitHome(dir) + "/config");
  if (!text) return "";
  std::istringstream lines(*text);
  std::string line, current;
  while (std::getline(lines, line)) {
    std::string t = trimmed(line);
    if (t.starts_with('[')) {
      current = sectionName(t);
      continue;
    }
    if (current != section) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (trimmed(std::string_view(t).substr(0, eq)) == key) return trimmed(std::string_view(t).substr(eq + 1));
  }
  return "";
}

std::string gitHead(const std::string& dir) {
  auto text = fileText(gitDirOf(dir) + "/HEAD");
  if (!text) return "";
  std::string head = trimmed(*text);
  constexpr std::string_view branch = "ref: refs/heads/";
  if (head.starts_with(branch)) return head.substr(branch.size());
  return "HEAD";
}

std::string receiving(const std::string& dir) { return gitDirOf(dir) + "/receiving"; }

}  // namespace vasp
