// Command-line and PowerShell quoting, folder comparison.
#include "shell/words.h"

namespace vasp {

std::string commandArg(std::string_view arg) {
  // An empty argument still goes on to be quoted, giving "" so that the argument is not lost.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string q = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Example: a\"b becomes "a\\\"b": the one pending backslash is doubled and a third escapes the
    // quote.
    if (c == '"') q.append(slashes * 2 + 1, '\\');
    else q.append(slashes, '\\');
    slashes = 0;
    q += c;
  }
  // Trailing backslashes are doubled so that the closing quote stays a real quote.
  q.append(slashes * 2, '\\');
  return q + "\"";
}

std::string psQuote(std::string_view text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

bool sameFolder(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only ASCII letters fold; every other byte, UTF-8 included, must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string openCommand(std::string_view exe) { return "\"" + std::string(exe) + "\" \"%1\""; }

}  // namespace vasp
