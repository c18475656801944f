// Unpacking in three steps (check every name, write every entry beside its place, then rename them all
// into place) so that a refused or broken archive, or a disk that fills up, leaves the installed
// program whole: it is the program that would have to run again to try once more.
#include "sidecar/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "store/put_at.h"
#include "store/rand_hex.h"
#include "base/rooted.h"

namespace vasp {

namespace {

struct archiveGone {
  void operator()(archive* a) const { archive_read_free(a); }
};
using archiveHandle = std::unique_ptr<archive, archiveGone>;

// planned is one entry that will be written: its place beneath the folder, and a link's target.
struct planned {
  size_t index = 0;  // the entry's position in the archive
  std::string name;
  bool link = false;
  std::string target;
  mode_t mode = 0644;
  std::string temp{};  // where it was written, beside name
};

result<archiveHandle> openZip(std::string_view bytes) {
  archiveHandle a(archive_read_new());
  if (!a) return fail("cannot read zip archives");
  // Only the central directory at the end tells a whole archive from a cut one: the streaming reader
  // would take the entries of a truncated archive up to the cut as all there is.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(std::string("not a zip archive: ") + archive_error_string(a.get()));
  return a;
}

std::string archiveError(archive* a) {
  const char* why = archive_error_string(a);
  return std::string("broken zip archive: ") + (why ? why : "unknown error");
}

// steps splits a "/"-separated name, leaving out empty and "." steps.
std::vector<std::string_view> steps(std::string_view name) {
  std::vector<std::string_view> out;
  while (!name.empty()) {
    size_t slash = name.find('/');
    std::string_view step = name.substr(0, slash);
    if (!step.empty() && step != ".") out.push_back(step);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
  }
  return out;
}

bool localStep(std::string_view step) {
  if (step == "..") return false;
#ifdef _WIN32
  // A drive, a stream or a device name reaches places no relative name should.
  if (step.find_first_of(":\\") != std::string_view::npos) return false;
  std::string base(step.substr(0, step.find('.')));
  for (auto& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  static const std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                                "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                                "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  if (devices.contains(base)) return false;
#endif
  return true;
}

// localName cleans a relative name that stays beneath its folder ("" when it names the folder itself),
// or gives nothing for a name that reaches outside.
std::optional<std::string> localName(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string out;
  for (auto step : steps(name)) {
    if (!localStep(step)) return std::nullopt;
    if (!out.empty()) out += '/';
    out += step;
  }
  return out;
}

// linkStaysInside is true for a relative target without ".." steps: it can only point at or beneath
// its link's own folder, even through other links of the same kind.
bool linkStaysInside(std::string_view target) {
  return !target.empty() && !target.starts_with('/') && localName(target).has_value();
}

// plan reads every entry's header and checks every name before anything is written.
result<std::vector<planned>> plan(std::string_view bytes, bool keepTop) {
  auto a = openZip(bytes);
  if (!a) return fail(a.error());
  std::vector<planned> out;
  std::set<std::string> seen;
  archive_entry* e = nullptr;
  for (size_t index = 0;; index++) {
    int r = archive_read_next_header(a->get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archiveError(a->get()));
    const char* raw = archive_entry_pathname_utf8(e);
    if (!raw) raw = archive_entry_pathname(e);
    std::string_view name = raw ? raw : "";
    if (!keepTop) {
      size_t slash = name.find('/');
      name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    }
    if (name.empty() || name.ends_with('/') || archive_entry_filetype(e) == AE_IFDIR) continue;
    auto clean = localName(name);
    if (!clean) return fail(reachesOutside());
    if (clean->empty()) continue;
    planned p;
    p.index = index;
    p.name = *clean;
    p.mode = (archive_entry_perm(e) & 0777) | 0600;
    if (archive_entry_filetype(e) == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      p.link = true;
      p.target = target ? target : "";
      if (!linkStaysInside(p.target)) return fail(reachesOutside());
    }
    if (!seen.insert(p.name).second) return fail("the zip holds " + p.name + " twice");
    out.push_back(std::move(p));
  }
  return out;
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// stage writes the current entry of a beside its place and records where in p.temp.
result<> stage(const rooted& root, archive* a, planned& p) {
  size_t slash = p.name.rfind('/');
  std::string folder = slash == std::string::npos ? "" : p.name.substr(0, slash);
  if (!folder.empty())
    if (auto made = root.mkdirs(folder, 0755); !made) return fail(made.error());
  auto parent = root.parentOf(p.name);
  if (!parent) return fail(parent.error());
  std::string temp = ".vasp-new-" + randHex(6);
  int at = parent->first.get();
  if (p.link) {
    if (::symlinkat(p.target.c_str(), at, temp.c_str()) != 0) return fail(errnoError("link", p.name, errno));
    p.temp = folder.empty() ? temp : folder + "/" + temp;
    return {};
  }
  int fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoError("create", p.name, errno));
  p.temp = folder.empty() ? temp : folder + "/" + temp;
  descriptor file(fd);
  char buf[1 << 16];
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n < 0) return fail(archiveError(a));
    if (n == 0) break;
    if (!writeAll(fd, buf, size_t(n))) return fail(errnoError("write", p.name, errno));
  }
  if (::fchmod(fd, p.mode) != 0 || ::fdatasync(fd) != 0) return fail(errnoError("write", p.name, errno));
  if (::close(file.release()) != 0) return fail(errnoError("write", p.name, errno));
  return {};
}

// stageAll writes every planned entry beside its place, in a second pass over the archive.
result<> stageAll(const rooted& root, std::string_view bytes, std::vector<planned>& plans) {
  auto a = openZip(bytes);
  if (!a) return fail(a.error());
  archive_entry* e = nullptr;
  size_t next = 0;
  for (size_t index = 0; next < plans.size(); index++) {
    int r = archive_read_next_header(a->get(), &e);
    if (r == ARCHIVE_EOF) return fail("broken zip archive: entries went missing");
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archiveError(a->get()));
    if (index != plans[next].index) continue;
    if (auto staged = stage(root, a->get(), plans[next]); !staged) return staged;
    next++;
  }
  return {};
}

void removeStaged(const rooted& root, const std::vector<planned>& plans) {
  for (auto& p : plans)
    if (!p.temp.empty()) (void)root.removeAll(p.temp);
}

// swapIn renames every staged entry onto its name, setting the file there aside as NAME.old. When a
// rename fails, or a folder is in the way, the files already swapped get their old ones back.
result<> swapIn(const rooted& root, std::vector<planned>& plans) {
  std::vector<bool> hadOld;
  for (auto& p : plans) {
    // A folder in the way is never set aside: deleting it afterwards would take everything in it.
    auto there = root.lstatAt(p.name);
    bool folder = there && S_ISDIR(there->st_mode);
    bool old = !folder && root.rename(p.name, p.name + ".old").has_value();
    result<> in = folder ? fail(p.name + " is a folder") : root.rename(p.temp, p.name);
    if (!in) {
      if (old) (void)root.rename(p.name + ".old", p.name);
      for (size_t i = hadOld.size(); i-- > 0;) {
        if (hadOld[i]) (void)root.rename(plans[i].name + ".old", plans[i].name);
        else (void)root.removeAll(plans[i].name);
        plans[i].temp.clear();
      }
      removeStaged(root, plans);
      return fail(in.error());
    }
    hadOld.push_back(old);
  }
  // A running executable on Windows cannot be deleted; the next update removes it.
  for (size_t i = 0; i < plans.size(); i++)
    if (hadOld[i]) (void)root.removeAll(plans[i].name + ".old");
  return {};
}

}  // namespace

const error& reachesOutside() {
  static const error e("the zip reaches outside itself");
  return e;
}

result<> unpack(const std::string& folder, std::string_view archive, bool keepTop) {
  auto plans = plan(archive, keepTop);
  if (!plans) return fail(plans.error());
  if (auto made = makeFolders(folder); !made) return fail(made.error());
  auto root = rooted::open(folder);
  if (!root) return fail(root.error());
  if (auto staged = stageAll(*root, archive, *plans); !staged) {
    removeStaged(*root, *plans);
    return staged;
  }
  return swapIn(*root, *plans);
}

}  // namespace vasp
