// Change summaries from git's own reports. Three commands answer most listings (status, numstat and
// the deleted names); moved files and binary sizes cost more commands only when there are deletions
// or binary changes. A command that fails counts as empty output, so a place without git simply has
// no summary.
#include "store/summary.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "store/covers.h"
#include "store/put_at.h"
#include "store/row_order.h"

namespace vasp {

namespace {

// say runs git in the place. Only line ends are trimmed: a name may begin or end with a space.
std::string say(store& s, const std::vector<std::string>& args) {
  auto out = s.git(args);
  if (!out) return "";
  std::string text = std::move(*out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::vector<std::string_view> splitOn(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find(sep, i);
    if (j == std::string_view::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    i = text.find_first_not_of(" \t\r\n", i);
    if (i == std::string_view::npos) return out;
    size_t j = text.find_first_of(" \t\r\n", i);
    if (j == std::string_view::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j;
  }
}

std::optional<int64_t> count(std::string_view field) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return n;
}

// braceRename resolves git's "{old => new}" parts of a renamed path to their new names.
std::string braceRename(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size();) {
    if (path[i] == '{') {
      size_t close = path.find_first_of("{}", i + 1);
      if (close != std::string_view::npos && path[close] == '}') {
        std::string_view inner = path.substr(i + 1, close - i - 1);
        size_t arrow = inner.rfind("=>");
        if (arrow != std::string_view::npos) {
          std::string_view now = inner.substr(arrow + 2);
          now.remove_prefix(std::min(now.find_first_not_of(" \t\r\n\f\v"), now.size()));
          out += now;
          i = close + 1;
          continue;
        }
      }
    }
    out += path[i++];
  }
  std::string flat;
  for (char c : out)
    if (c != '/' || flat.empty() || flat.back() != '/') flat += c;
  return flat;
}

std::string_view baseOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view folderPrefix(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::vector<std::string> withPaths(std::vector<std::string> args, const std::vector<std::string>& paths) {
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// treeRecords reads `git ls-tree -z` output: per NUL-separated record, the white-space-separated fields
// before its tab and the path after it.
template <class F>
void treeRecords(std::string_view text, F&& each) {
  for (auto record : splitOn(text, '\0')) {
    size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    each(words(record.substr(0, tab)), record.substr(tab + 1));
  }
}

// unmoved drops from deleted the files whose committed content now sits, unchanged, in an untracked
// file with the same name or in the same folder (a move, not a deletion), and their numbers from stats.
std::vector<std::string> unmoved(store& s, const std::vector<std::string>& deleted, numstat& stats) {
  if (deleted.empty()) return {};
  std::unordered_map<std::string, std::string> committed;
  treeRecords(say(s, withPaths({"--literal-pathspecs", "ls-tree", "-r", "-z", "HEAD"}, deleted)),
              [&](const std::vector<std::string_view>& f, std::string_view path) {
                if (f.size() == 3) committed.emplace(path, f[2]);
              });
  std::unordered_set<std::string_view> bases, folders;
  for (auto& d : deleted) {
    bases.insert(baseOf(d));
    folders.insert(folderPrefix(d));
  }
  std::vector<std::string> candidates;
  std::string untracked = say(s, {"ls-files", "-z", "--others", "--exclude-standard"});
  for (auto p : splitOn(untracked, '\0'))
    if (!p.empty() && (bases.contains(baseOf(p)) || folders.contains(folderPrefix(p)))) candidates.emplace_back(p);
  std::unordered_set<std::string> now;
  std::string hashed = candidates.empty() ? "" : say(s, withPaths({"hash-object"}, candidates));
  for (auto id : words(hashed)) now.emplace(id);
  std::vector<std::string> gone;
  for (auto& d : deleted) {
    auto it = committed.find(d);
    if (it != committed.end() && now.contains(it->second)) stats.erase(d);
    else gone.push_back(d);
  }
  return gone;
}

// bytesMoved is each binary file's size now minus its committed size: a new one counts whole, a
// deleted one as minus its committed size.
std::map<std::string, int64_t, std::less<>> bytesMoved(store& s, const treeDiff& d) {
  std::map<std::string, int64_t, std::less<>> bytes;
  std::vector<std::string> binary;
  for (auto& [path, n] : d.stats)
    if (!n.add) binary.push_back(path);
  if (binary.empty()) return bytes;
  treeRecords(say(s, withPaths({"--literal-pathspecs", "ls-tree", "-r", "-l", "-z", "HEAD"}, binary)),
              [&](const std::vector<std::string_view>& f, std::string_view path) {
                if (f.size() != 4) return;
                if (auto size = count(f[3])) bytes[std::string(path)] = -*size;
              });
  std::unordered_set<std::string_view> gone(d.gone.begin(), d.gone.end());
  std::unordered_map<std::string, std::vector<treeEntry>> listed;
  for (auto& path : binary) {
    if (gone.contains(path)) continue;
    std::string folder(folderPrefix(path));
    if (!folder.empty()) folder.pop_back();
    auto it = listed.find(folder);
    if (it == listed.end()) {
      auto rows = s.list(folder);
      it = listed.emplace(folder, rows ? std::move(*rows) : std::vector<treeEntry>{}).first;
    }
    for (auto& row : it->second)
      if (row.name == baseOf(path)) bytes[path] += row.size;
  }
  return bytes;
}

}  // namespace

std::string gitUnquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); i++) {
    char c = text[i];
    if (c == '"') return std::string(text);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 2 >= text.size()) return std::string(text);
    char e = text[++i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case '?': out += '?'; break;
      default: {
        // Octal: exactly three digits, as git writes every byte it will not show.
        if (e < '0' || e > '7' || i + 3 >= text.size()) return std::string(text);
        int v = 0;
        for (int k = 0; k < 3; k++) {
          char o = text[i + k];
          if (o < '0' || o > '7') return std::string(text);
          v = v * 8 + (o - '0');
        }
        if (v > 255) return std::string(text);
        out += char(v);
        i += 2;
      }
    }
  }
  return out;
}

numstat parseNumstat(std::string_view text) {
  numstat stats;
  for (auto line : splitOn(text, '\n')) {
    auto f = splitOn(line, '\t');
    if (f.size() < 3) continue;
    std::string path(f[2]);
    for (size_t k = 3; k < f.size(); k++) (path += '\t') += f[k];
    if (path.find('{') != std::string::npos && path.find("=>") != std::string::npos) {
      path = braceRename(path);
    } else if (size_t arrow = path.find(" => "); arrow != std::string::npos) {
      path = path.substr(arrow + 4);
    }
    stats[gitUnquote(path)] = {count(f[0]), count(f[1])};
  }
  return stats;
}

std::optional<treeDiff> diffOf(store& s) {
  if (s.ref().empty()) return std::nullopt;
  treeDiff d;
  // No optional locks: a listing must never hold the index lock a person's own git command needs.
  // A place may be a folder inside its repository: paths are asked for relative to it ("../" lies
  // outside the place and is left out), and the diffs only for what lies below it.
  std::string status = say(s, {"-c", "status.relativePaths=true", "-c", "color.status=never", "--no-optional-locks",
                               "status", "--short"});
  for (auto line : splitOn(status, '\n')) {
    if (!line.starts_with("?? ")) continue;
    std::string path = gitUnquote(line.substr(3));
    if (path.starts_with("../")) continue;
    if (path == "./") {
      // The place's folder itself is new to git: so is everything in it.
      if (auto rows = s.list("")) for (auto& row : *rows) d.fresh.insert(row.name);
      continue;
    }
    if (path.ends_with('/')) path.pop_back();
    if (!path.empty() && !isWriteTemp(path)) d.fresh.insert(std::move(path));
  }
  d.stats = parseNumstat(say(s, {"diff", "HEAD", "--numstat", "--relative"}));
  if (d.fresh.empty() && d.stats.empty()) return std::nullopt;
  std::vector<std::string> deleted;
  std::string names = say(s, {"diff", "HEAD", "--name-only", "--diff-filter=D", "--relative"});
  for (auto line : splitOn(names, '\n'))
    if (!line.empty()) deleted.push_back(gitUnquote(line));
  d.gone = unmoved(s, deleted, d.stats);
  d.bytes = bytesMoved(s, d);
  return d;
}

std::optional<boost::json::object> treeDiff::at(std::string_view p) const {
  // A file inside a wholly new folder is new too, though git names only the folder.
  for (size_t end = p.find('/'); end != std::string_view::npos; end = p.find('/', end + 1))
    if (fresh.contains(p.substr(0, end))) return boost::json::object{{"new", true}};
  if (fresh.contains(p)) return boost::json::object{{"new", true}};
  int64_t add = 0, del = 0, grown = 0;
  bool binary = false;
  auto take = [&](const std::string& path, const lineCount& n) {
    if (!n.add) {
      binary = true;
      if (auto it = bytes.find(path); it != bytes.end()) grown += it->second;
      return;
    }
    add += *n.add;
    del += n.del.value_or(0);
  };
  std::string below = p.empty() ? "" : std::string(p) + "/";
  if (!p.empty())
    if (auto it = stats.find(p); it != stats.end()) take(it->first, it->second);
  for (auto it = stats.lower_bound(below); it != stats.end() && it->first.starts_with(below); ++it)
    take(it->first, it->second);
  if (add || del) return boost::json::object{{"add", add}, {"del", del}};
  if (binary) return boost::json::object{{"bytes", grown}};
  if (auto it = fresh.lower_bound(below); it != fresh.end() && it->starts_with(below))
    return boost::json::object{{"new", true}};
  return std::nullopt;
}

std::vector<treeEntry> treeDiff::ghosts(std::string_view dir, const std::vector<treeEntry>& rows) const {
  std::string prefix = dir.empty() ? "" : std::string(dir) + "/";
  std::unordered_set<std::string_view> taken;
  for (auto& r : rows) taken.insert(r.name);
  std::vector<treeEntry> out;
  for (auto& path : gone) {
    if (!path.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(path).substr(prefix.size());
    size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    if (name.empty() || taken.contains(name)) continue;
    treeEntry ghost;
    ghost.name = name;
    ghost.dir = slash != std::string_view::npos;
    out.push_back(std::move(ghost));
    taken.insert(out.back().name);
  }
  return out;
}

void enrichWith(const treeDiff* diff, store& s, std::string_view dir, std::vector<treeEntry>& rows) {
  // The folder's own scripts are known from the rows as listed, before ghosts join them: a deleted
  // view draws nothing.
  viewFinder views(s);
  views.seen(dir, rows);
  std::unordered_set<std::string> ghostNames;
  if (diff) {
    auto extra = diff->ghosts(dir, rows);
    for (auto& g : extra) {
      ghostNames.insert(g.name);
      rows.push_back(std::move(g));
    }
    if (!extra.empty()) std::stable_sort(rows.begin(), rows.end(), rowLess);
  }
  std::unordered_map<std::string, std::shared_ptr<const treeEntry>> byExt;
  // Files of one kind usually stand together in row order: the last kind's view is kept at hand.
  std::string lastExt;
  std::shared_ptr<const treeEntry> lastView;
  bool any = false;
  std::string prefix = dir.empty() ? "" : std::string(dir) + "/";
  for (auto& row : rows) {
    if (row.name.starts_with('.')) continue;
    bool ghost = !ghostNames.empty() && ghostNames.contains(row.name);
    if (diff) {
      if (auto sum = diff->at(prefix + row.name)) row.diff = std::move(*sum);
      if (ghost) row.diff["gone"] = true;
    }
    if (!row.dir) {
      std::string ext = extOf(row.name);
      if (!any || ext != lastExt) {
        auto it = byExt.find(ext);
        if (it == byExt.end()) it = byExt.emplace(ext, views.find(dir, ext)).first;
        lastExt = std::move(ext);
        lastView = it->second;
        any = true;
      }
      row.view = lastView;
    } else if (!ghost) {
      if (auto cover = coverOf(s, childPath(s, dir, row), views); cover && !cover->empty())
        row.cover = std::move(*cover);
    }
  }
}

}  // namespace vasp
