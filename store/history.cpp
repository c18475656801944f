// History answers from git log in one fixed format: record separator 0x1E before each commit, NUL
// between its fields, 0x1F before the raw and numstat lines of its files.
#include "store/history.h"

#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "store/summary.h"

namespace vasp {

namespace {

// Each commit starts with 0x1E and has seven NUL-separated fields: hash, strict ISO committer
// date, author name, author email, decoration, subject and body. 0x1F then marks where git's raw
// and numstat lines begin.
constexpr std::string_view logFormat = "--format=%x1e%H%x00%cI%x00%aN%x00%aE%x00%D%x00%s%x00%b%x1f";

std::string_view trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// At most `most` pieces, and the last one keeps the rest with its separators:
// splitOn("a\tb\tc\td", '\t', 3) gives "a", "b", "c\td". Empty text still gives one empty piece.
std::vector<std::string_view> splitOn(std::string_view text, char sep, size_t most = SIZE_MAX) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (out.size() + 1 < most) {
    size_t j = text.find(sep, i);
    if (j == std::string_view::npos) break;
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  out.push_back(text.substr(i));
  return out;
}

// The whole text must parse, so numstat's "-" for a binary file, "12x" and values too large for
// int64 give none.
std::optional<int64_t> number(std::string_view s) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

bool wordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void change::writeJSON(jsonWriter& w) const {
  w.object().field("file", file).field("code", code).field("add", add).field("del", del).end();
}

void commit::writeJSON(jsonWriter& w) const {
  w.object().field("hash", hash).field("date", date).field("author", author).field("email", email);
  w.field("decoration", decoration).field("subject", subject).omitEmpty("chats", chats).field("body", body);
  w.omitEmpty("ahead", ahead).field("files", files).end();
}

// The one reference pattern is matched by hand: it needs one look behind and one ahead, and a
// general engine would cost a library this layer does not link.
std::vector<int64_t> numbersIn(std::string_view text) {
  std::vector<int64_t> out;
  std::unordered_set<int64_t> seen;
  // A "#" is skipped after a word byte or "&", so "a#1" and "&#39;" are skipped. It is also
  // skipped when no digit follows or the digits run into a word byte ("#12a"). Example: "fix #12,
  // see #12 and #7" gives [12, 7].
  for (size_t i = text.find('#'); i != std::string_view::npos; i = text.find('#', i + 1)) {
    if (i > 0 && (wordByte(text[i - 1]) || text[i - 1] == '&')) continue;
    size_t end = i + 1;
    while (end < text.size() && digit(text[end])) end++;
    if (end == i + 1 || (end < text.size() && wordByte(text[end]))) continue;
    if (auto n = number(text.substr(i + 1, end - i - 1)); n && seen.insert(*n).second) out.push_back(*n);
  }
  return out;
}

std::vector<change> changesIn(std::string_view tail) {
  std::vector<change> out;
  std::unordered_map<std::string_view, size_t> printed;  // a raw line's path as git printed it
  for (auto line : splitOn(tail, '\n')) {
    // Raw line ":100644 100644 abc def M\tpath": the last word before the tab is the status, and
    // only its first letter is kept, so "R100" would give "R".
    if (line.starts_with(':')) {
      size_t tab = line.find('\t');
      if (tab == std::string_view::npos) continue;
      std::string_view status = trimmed(line.substr(1, tab - 1));
      if (status.empty()) continue;
      size_t space = status.find_last_of(" \t");
      std::string_view code = space == std::string_view::npos ? status : status.substr(space + 1);
      std::string_view path = line.substr(tab + 1);
      // The key is the path as git printed it, before gitUnquote, because numstat prints the same
      // form; emplace keeps the first row on a repeat.
      printed.emplace(path, out.size());
      out.push_back({gitUnquote(path), std::string(code.substr(0, 1)), std::nullopt, std::nullopt});
      continue;
    }
    // Numstat line "3\t1\tpath": limiting to 3 pieces keeps everything after the second tab as the
    // path.
    auto f = splitOn(line, '\t', 3);
    if (f.size() < 3) continue;
    if (auto it = printed.find(f[2]); it != printed.end()) {
      out[it->second].add = number(f[0]);
      out[it->second].del = number(f[1]);
    }
  }
  return out;
}

std::string gitLog(store& s, std::string_view ref, std::string_view path) {
  std::string none = "[]\n";
  // The ref comes from the store, never from a caller; one that looks like an option is not a ref.
  if (ref.empty() || ref.starts_with('-')) return none;
  std::string at(ref), where = path.empty() ? "." : std::string(path);
  // --literal-pathspecs treats path as a literal, not a glob. --full-diff lists every file of a
  // matching commit, not only path. --no-renames keeps one path per raw line.
  auto log = s.git({"--literal-pathspecs", "log", "--no-renames", "--full-diff", "--raw", "--numstat",
                    std::string(logFormat), "-n", "200", at, "--", where});
  if (!log) return none;
  std::unordered_set<std::string_view> ahead;
  // Commits on ref but not on its upstream are the ahead ones. Without an upstream git fails, the
  // set stays empty and no commit is marked ahead.
  auto upstream = s.git({"rev-list", at, "--not", at + "@{upstream}"});
  std::string aheadText = upstream ? std::move(*upstream) : "";
  for (size_t i = 0; (i = aheadText.find_first_not_of(" \t\r\n", i)) != std::string::npos;) {
    size_t j = aheadText.find_first_of(" \t\r\n", i);
    if (j == std::string::npos) j = aheadText.size();
    ahead.insert(std::string_view(aheadText).substr(i, j - i));
    i = j;
  }
  std::vector<commit> commits;
  // Trimming drops git's leading and trailing newlines; the empty piece before the first 0x1E
  // fails the seven-field check and is skipped.
  for (auto record : splitOn(trimmed(*log), '\x1e')) {
    size_t end = record.find('\x1f');
    std::string_view head = record.substr(0, end);
    auto f = splitOn(head, '\0', 7);
    if (f.size() < 7) continue;
    commit c;
    c.hash = f[0];
    c.date = f[1];
    c.author = f[2];
    c.email = f[3];
    c.decoration = f[4];
    c.subject = f[5];
    c.body = trimmed(f[6]);
    c.chats = numbersIn(c.subject + "\n" + c.body);
    c.ahead = ahead.contains(c.hash);
    if (end != std::string_view::npos) c.files = changesIn(record.substr(end + 1));
    commits.push_back(std::move(c));
  }
  return toJSON(commits);
}

std::optional<revisionPath> atRef(std::string_view path) {
  // rfind uses the last "@": "a@b/c@log" gives file "a@b/c" and rev "log", "x@v1/2" gives none,
  // and "@log" gives an empty file.
  size_t at = path.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rev = path.substr(at + 1);
  if (rev.empty() || rev.find_first_of("/ ") != std::string_view::npos) return std::nullopt;
  return revisionPath{std::string(path.substr(0, at)), std::string(rev)};
}

result<std::string> readAtRef(store& s, std::string_view path) {
  auto r = atRef(path);
  if (!r) return fail(noSuchPath());
  if (r->rev == "log") return gitLog(s, s.ref(), r->file.empty() ? "." : r->file);
  // Only lower-case "head" maps to the store's ref; any other rev, such as a hash, goes to git as
  // written.
  std::string rev = r->rev == "head" ? s.ref() : r->rev;
  // A revision is one argument of git: one that starts like an option would be read as one.
  if (r->file.empty() || rev.empty() || rev.starts_with('-')) return fail(noSuchPath());
  // git reads "rev:file" as that file's content in that commit.
  auto content = s.git({"show", rev + ":" + r->file});
  if (!content) return fail(noSuchPath());
  return std::move(*content);
}

}  // namespace vasp
