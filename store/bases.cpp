// Which versions of which file may be named as a base: a record per file of the identities given out
// and landed, the texts themselves in the repository (git places) or here (folders without git).
#include "store/bases.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/git.h"
#include "outline/blob.h"
#include "store/covers.h"
#include "store/disk_store.h"
#include "store/git_home.h"
#include "store/tree_git_dir.h"

namespace vasp {
namespace {

// The record forgets beyond these: a writer whose base went has to read again, nothing is lost.
constexpr size_t versionsPerFile = 16;
constexpr size_t filesKept = 4096;
// Texts of folders without git, all together.
constexpr size_t textBytes = size_t(48) << 20;
// How far back a path's own history is searched for a base the record does not hold.
constexpr const char* historyDepth = "64";

struct version {
  std::string id;
  std::shared_ptr<const std::string> text;  // null where the repository holds it
};

struct record {
  std::vector<version> versions;
  uint64_t used = 0;
};

struct keptBases {
  std::mutex m;
  std::unordered_map<std::string, record> files;
  // Files and identities of the texts held here, oldest first; entries whose version went are skipped.
  std::deque<std::pair<std::string, std::string>> order;
  size_t bytes = 0;
  uint64_t tick = 0;
  std::unordered_map<std::string, std::string> gitDirs;  // disk folder -> its absolute git folder

  keptBases() = default;
  keptBases(const keptBases&) = delete;

  version* find(const std::string& file, const std::string& id) {
    auto it = files.find(file);
    if (it == files.end()) return nullptr;
    it->second.used = ++tick;
    for (auto& v : it->second.versions)
      if (v.id == id) return &v;
    return nullptr;
  }

  void forget(version& v) {
    if (v.text) bytes -= v.text->size();
    v.text.reset();
  }

  void add(const std::string& file, version v) {
    record& r = files[file];
    r.used = ++tick;
    for (auto& had : r.versions)
      if (had.id == v.id) return;
    if (v.text) {
      bytes += v.text->size();
      order.emplace_back(file, v.id);
    }
    r.versions.push_back(std::move(v));
    if (r.versions.size() > versionsPerFile) {
      forget(r.versions.front());
      r.versions.erase(r.versions.begin());
    }
    if (files.size() > filesKept) dropLeastUsed();
    while (bytes > textBytes && !order.empty()) dropOldestText();
    // Entries of versions that went another way pile up only this far before the list is rebuilt.
    if (order.size() > 4 * filesKept * versionsPerFile) rebuildOrder();
  }

  void dropLeastUsed() {
    auto least = std::min_element(files.begin(), files.end(),
                                  [](auto& a, auto& b) { return a.second.used < b.second.used; });
    for (auto& v : least->second.versions) forget(v);
    files.erase(least);
  }

  void dropOldestText() {
    auto [file, id] = std::move(order.front());
    order.pop_front();
    auto it = files.find(file);
    if (it == files.end()) return;
    auto& vs = it->second.versions;
    auto v = std::find_if(vs.begin(), vs.end(), [&](auto& x) { return x.id == id && x.text; });
    if (v == vs.end()) return;
    forget(*v);
    vs.erase(v);
    if (vs.empty()) files.erase(it);
  }

  void rebuildOrder() {
    std::deque<std::pair<std::string, std::string>> live;
    for (auto& [file, id] : order) {
      auto it = files.find(file);
      if (it == files.end()) continue;
      for (auto& v : it->second.versions)
        if (v.id == id && v.text) live.emplace_back(file, id);
    }
    order = std::move(live);
  }
};

keptBases& all() {
  static keptBases k;
  return k;
}

// spot is where a place keeps its bases: git, the repository's folder ("" without git); key, what
// its files' records are filed under ("" when there is nowhere to keep them).
struct spot {
  std::string git, key;
};

spot spotOf(store& s) {
  store* at = &s;
  for (int depth = 0; depth < 8; depth++) {
    if (auto* d = dynamic_cast<diskStore*>(at)) {
      // Most folders have no repository, and asking git costs a process; so does every read here.
      if (!inRepo(d->root)) return {"", "disk\n" + d->root};
      {
        std::lock_guard lock(all().m);
        if (auto it = all().gitDirs.find(d->root); it != all().gitDirs.end())
          return {it->second, "git\n" + d->root};
      }
      std::string dir = gitDirOf(s);
      if (dir.empty()) return {};
      std::lock_guard lock(all().m);
      if (all().gitDirs.size() > filesKept) all().gitDirs.clear();
      all().gitDirs[d->root] = dir;
      return {dir, "git\n" + d->root};
    }
    auto* w = dynamic_cast<wrapping*>(at);
    if (!w) break;
    at = &w->wrapped();
  }
  std::string dir = gitDirOf(s);
  if (dir.empty()) return {};
  return {dir, "git\n" + dir};
}

// readFile is the whole of a file this process wrote itself.
std::optional<std::string> readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::string fileKey(const spot& at, std::string_view path) { return at.key + "\n" + std::string(path); }

// inHistory tells whether the path had the blob id in one of its recent commits.
bool inHistory(store& s, std::string_view path, const std::string& id) {
  // Literal pathspecs: a file named ":(glob)*" means itself, not every file.
  auto log = s.git({"--literal-pathspecs", "log", "-n", historyDepth, "--raw", "--no-abbrev", "--format=", "--",
                    std::string(path)});
  return log && log->find(" " + id + " ") != std::string::npos;
}

}  // namespace

void keepBase(store& s, std::string_view path, std::string_view text, std::string id) {
  spot at = spotOf(s);
  if (at.key.empty()) return;
  std::string file = fileKey(at, path);
  if (id.empty()) id = blobID(text);
  {
    std::lock_guard lock(all().m);
    if (all().find(file, id)) return;
  }
  version v{id, nullptr};
  if (!at.git.empty()) {
    if (!keepBlob(at.git, text)) return;
  } else {
    if (text.size() > textBytes / 4) return;
    v.text = std::make_shared<const std::string>(text);
  }
  std::lock_guard lock(all().m);
  all().add(file, std::move(v));
}

void keepBaseFile(store& s, std::string_view path, const std::string& file, uint64_t size) {
  spot at = spotOf(s);
  if (at.key.empty()) return;
  if (at.git.empty()) {
    // Held here only when small enough for the server's own bound; reading it back costs no more.
    if (size > textBytes / 4) return;
    auto text = readFile(file);
    if (text) keepBase(s, path, *text);
    return;
  }
  auto id = keepBlobFile(at.git, file);
  if (!id) return;
  std::lock_guard lock(all().m);
  all().add(fileKey(at, path), version{*id, nullptr});
}

void keepServedFile(store& s, std::string_view path, int fd, uint64_t size, const std::string& id) {
  spot at = spotOf(s);
  if (at.key.empty()) return;
  std::string file = fileKey(at, path);
  {
    std::lock_guard lock(all().m);
    if (all().find(file, id)) return;
  }
  char head[8000];
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0 || std::string_view(head, size_t(got)).find('\0') != std::string_view::npos) return;
  if (at.git.empty()) {
    if (size > textBytes / 4) return;
    std::string text(size, '\0');
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd, text.data() + done, size - done, off_t(done));
      if (n <= 0) return;
      done += size_t(n);
    }
    // The file may have changed since its identity was taken; a text under a wrong name is no base.
    if (blobID(text) != id) return;
    return keepBase(s, path, text, id);
  }
  // git reads the open file itself, by the name this process's descriptor has.
  auto kept = keepBlobFile(at.git, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd));
  if (!kept || *kept != id) return;
  std::lock_guard lock(all().m);
  all().add(file, version{id, nullptr});
}

void keepServed(store& s, std::string_view path, std::string_view text, std::string id) {
  if (text.substr(0, 8000).find('\0') != std::string_view::npos) return;
  keepBase(s, path, text, std::move(id));
}

std::optional<std::string> findBase(store& s, std::string_view path, const std::string& id) {
  spot at = spotOf(s);
  if (at.key.empty()) return std::nullopt;
  bool recorded = false;
  {
    std::lock_guard lock(all().m);
    if (auto* v = all().find(fileKey(at, path), id)) {
      if (v->text) return *v->text;
      recorded = true;
    }
  }
  if (at.git.empty() || (!recorded && !inHistory(s, path, id))) return std::nullopt;
  auto text = gitAt(at.git, {"cat-file", "blob", id});
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace vasp
