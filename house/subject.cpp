// Commit subjects. Staged names are read NUL-separated so that paths git would quote come out as
// they are.
#include "house/subject.h"

#include <vector>

#include "base/git.h"

namespace vasp {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// cutPoints keeps at most n UTF-8 code points of s.
std::string_view cutPoints(std::string_view s, size_t n) {
  size_t points = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (points++ == n) return s.substr(0, i);
  }
  return s;
}

}  // namespace

std::string subjectLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(cutPoints(text, 72));
}

std::string sealSubject(const std::string& dir) {
  auto out = gitAt(dir, {"diff", "--cached", "--name-status", "-z"});
  if (!out) return "";
  std::vector<std::string_view> parts;
  std::string_view all = *out;
  while (!all.empty()) {
    size_t end = all.find('\0');
    parts.push_back(all.substr(0, end));
    all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
  }
  std::vector<std::string> edited, removed;
  for (size_t i = 0; i < parts.size();) {
    std::string_view status = parts[i++];
    // A rename or copy names the old path and then the new one; the new one counts.
    size_t names = status.starts_with('R') || status.starts_with('C') ? 2 : 1;
    if (i + names > parts.size()) break;
    std::string path(parts[i + names - 1]);
    i += names;
    (status == "D" ? removed : edited).push_back(path);
  }
  size_t total = edited.size() + removed.size();
  if (total == 0) return "";
  if (edited.empty())
    return "Remove " + (removed.size() == 1 ? removed[0] : std::to_string(removed.size()) + " files");
  return "Edit " + (total == 1 ? edited[0] : std::to_string(total) + " files");
}

}  // namespace vasp
