#include "store/vasp_store.h"

#include "store/history.h"

namespace vasp {

namespace {

bool metaName(std::string_view path) {
  if (!path.starts_with(".vasp/")) return false;
  for (auto name : metaNames)
    if (path.substr(6) == name) return true;
  return false;
}

std::string_view trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string_view> cutVasp(std::string_view path) {
  if (path.starts_with(".vasp/")) return path.substr(6);
  auto at = path.find("/.vasp/");
  if (at == std::string_view::npos) return std::nullopt;
  return path.substr(at + 7);
}

bool vaspStore::isFile(std::string_view path) { return metaName(path) || inner_->isFile(path); }

result<std::string> vaspStore::read(std::string_view path) {
  auto real = inner_->read(path);
  if (real) return real;
  // A real file always wins, so a name like me@home.png is read as itself.
  if (atRef(path)) return readAtRef(*inner_, path);
  if (path == ".vasp/branch") {
    auto branch = inner_->self("").branch;
    if (branch.empty()) return fail(noSuchPath());
    return branch + "\n";
  }
  return real;
}

result<std::vector<treeEntry>> vaspStore::list(std::string_view path) {
  auto rows = inner_->list(path);
  if (path != ".vasp") return rows;
  // The metadata folder exists in every place, whether or not anything real is kept in it yet.
  std::vector<treeEntry> all = rows ? std::move(*rows) : std::vector<treeEntry>{};
  for (auto name : metaNames) {
    bool real = false;
    for (auto& row : all) real = real || row.name == name;
    if (real) continue;
    treeEntry row;
    row.name = name;
    all.push_back(std::move(row));
  }
  return all;
}

result<> vaspStore::put(std::string_view path, const reader& body) {
  if (path != ".vasp/branch") return inner_->put(path, body);
  // A branch name is short; anything longer than this is not one.
  std::string text;
  char buf[4096];
  for (;;) {
    auto n = body(buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    text.append(buf, *n);
    if (text.size() > 65536) return fail(noSuchPath());
  }
  auto branch = trimmed(text);
  if (branch.empty()) return fail(noSuchPath());
  return inner_->head(branch);
}

}  // namespace vasp
