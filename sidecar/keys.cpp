// Local folder keys, read from the checkout's git configuration (the [quorbel] id that links it to the
// cloud) or made up for the life of the process.
#include "sidecar/keys.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>

#include "base/ids.h"

namespace vasp {

namespace {

std::mutex keysMu;
std::map<std::string, std::string> keys;  // key -> folder

std::string trimmed(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(space) - a + 1));
}

bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::string& dir, const std::string& rel) {
  return !rel.empty() && rel[0] == '/' ? rel : dir + "/" + rel;
}

// configOf finds the git configuration file of a checkout: in its .git folder, or, when .git is a file
// "gitdir: PATH" (a linked worktree), in the common folder that PATH's commondir file names.
std::string configOf(const std::string& folder) {
  std::string git = folder + "/.git";
  if (!isDir(git)) {
    std::string text;
    if (!readText(git, text)) return "";
    text = trimmed(text);
    if (!text.starts_with("gitdir: ")) return "";
    git = joined(folder, trimmed(text.substr(8)));
  }
  std::string common;
  if (readText(git + "/commondir", common) && !trimmed(common).empty()) git = joined(git, trimmed(common));
  return git + "/config";
}

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// storedID returns the value of id in the [quorbel] section; when set more than once the last one
// counts, as it does for git.
std::string storedID(const std::string& config) {
  std::string text;
  if (!readText(config, text)) return "";
  std::istringstream lines(text);
  std::string line, id;
  bool in = false;
  while (std::getline(lines, line)) {
    std::string t = trimmed(line);
    if (t.starts_with("[")) {
      in = t == "[quorbel]";
      continue;
    }
    auto eq = t.find('=');
    if (in && eq != std::string::npos && sameWord(trimmed(std::string_view(t).substr(0, eq)), "id"))
      id = trimmed(std::string_view(t).substr(eq + 1));
  }
  return id;
}

}  // namespace

std::string idOf(const std::string& folder) {
  std::string config = configOf(folder);
  std::string id = config.empty() ? "" : storedID(config);
  return id.empty() ? newRepoID() : id;
}

std::string localKey(const std::string& folder) {
  std::lock_guard g(keysMu);
  for (auto& [key, dir] : keys)
    if (dir == folder) return key;
  std::string key = idOf(folder);
  keys[key] = folder;
  return key;
}

std::string localFolder(const std::string& key) {
  std::lock_guard g(keysMu);
  auto it = keys.find(key);
  return it == keys.end() ? "" : it->second;
}

}  // namespace vasp
