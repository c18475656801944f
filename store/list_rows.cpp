// Folder listings, the hottest read of the system: a folder of ten thousand files is read, sorted and
// turned into rows in little more time than the kernel needs to read and stat its entries.
#include "store/list_rows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "store/put_at.h"
#include "base/rooted.h"
#include "base/spread.h"
#include "store/row_order.h"

namespace vasp {

namespace {

// entries holds what the read found: names side by side in one buffer, each ending in a NUL so that
// it can be handed to the kernel as it is, and per entry where its name lies, its size (-1 for a
// folder) and its modification time in nanoseconds.
struct entries {
  struct one {
    uint32_t at, length;
    int64_t size, mtime;
    bool gone;  // its stat failed: it went away meanwhile, or cannot be described
  };
  std::vector<one> all;
  std::string names;
  std::string_view nameOf(const one& e) const { return std::string_view(names).substr(e.at, e.length); }
};

// statSlice describes entries [from, to) of the folder dir. The link itself is described, never its
// target, which may lie outside the place.
void statSlice(int dir, entries& found, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    auto& e = found.all[i];
    struct stat st;
    if (::fstatat(dir, found.names.data() + e.at, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      e.gone = true;
      continue;
    }
    e.size = S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size);
    e.mtime = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
}

// A folder is stat'ed in pieces of this many entries: small enough that a helper the system pauses
// in the middle of one holds up the listing only briefly, large enough that taking one costs nothing
// beside its stats. A folder of one piece is stat'ed by the caller alone.
constexpr size_t statsPerPiece = 256;

// statAll describes every entry. A large folder's pieces are shared with the helper threads: one stat
// per entry is what a listing's time goes to, and the kernel answers them side by side. Entries whose
// stat failed are dropped afterwards; their order does not matter, rows are sorted.
void statAll(int dir, entries& found) {
  size_t n = found.all.size();
  size_t pieces = (n + statsPerPiece - 1) / statsPerPiece;
  if (pieces <= 1) {
    statSlice(dir, found, 0, n);
  } else {
    spread(pieces, helpersWorthUsing(), [&](size_t i) {
      statSlice(dir, found, i * statsPerPiece, std::min(n, (i + 1) * statsPerPiece));
    });
  }
  std::erase_if(found.all, [](const entries::one& e) { return e.gone; });
}

// readEntries reads every name first and then stats them all: nothing between the stats but keeping
// what they said, since any other work there would push the kernel's directory cache out of the
// processor's caches. It closes d.
result<entries> readEntries(DIR* d) {
  entries found;
  int err = 0;
  for (;;) {
    // readdir tells its end from a failure only through errno.
    errno = 0;
    auto* e = ::readdir(d);
    if (!e) {
      err = errno;
      break;
    }
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || n == ".git") continue;
    // A write's temporary file is part of no folder until it lands under its own name; one that
    // nobody wrote to for a minute was left by a cut write, and the first listing after a start
    // (or any later one) takes it away.
    if (isWriteTemp(n)) {
      dropIfStale(::dirfd(d), e->d_name);
      continue;
    }
    found.all.push_back({uint32_t(found.names.size()), uint32_t(n.size()), 0, 0, false});
    found.names.append(n.data(), n.size() + 1);
  }
  if (!err) statAll(::dirfd(d), found);
  ::closedir(d);
  if (err) return fail(errnoError("list", ".", err));
  return found;
}

// compareBytes is memcmp's order of two short texts, read eight bytes at a time; keys are mostly
// shorter than a call to memcmp is worth.
int compareBytes(const char* a, size_t na, const char* b, size_t nb) {
  size_t n = std::min(na, nb), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x), y = __builtin_bswap64(y);
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; i++)
    if (a[i] != b[i]) return (unsigned char)a[i] < (unsigned char)b[i] ? -1 : 1;
  return na == nb ? 0 : na < nb ? -1 : 1;
}

// rowOrder gives the entries' positions in row order. Each name's natural key is made once with its
// rank in front ('0' index files, '1' folders, '2' the rest), so one comparison of keys decides;
// names equal in row order fall back to their bytes, so a listing does not depend on the order the
// file system keeps.
std::vector<uint32_t> rowOrder(const entries& found) {
  // Each key's first sixteen bytes travel with it as two numbers in byte order (zeros after its end),
  // so that most comparisons never read the keys themselves; equal heads fall back to the whole keys.
  struct keyed {
    uint64_t head[2];
    uint32_t at, length, entry;
  };
  std::string keys;
  keys.reserve(found.names.size() * 3 / 2 + 2 * found.all.size());
  std::vector<keyed> order(found.all.size());
  for (uint32_t i = 0; i < order.size(); i++) {
    auto& e = found.all[i];
    size_t at = keys.size();
    keys += '0';
    appendNameKey(keys, found.nameOf(e));
    // The key keeps a name's letters and punctuation, so it starts with "index." when the name does.
    bool index = e.size >= 0 && std::string_view(keys).substr(at + 1).starts_with("index.");
    keys[at] = e.size < 0 ? '1' : index ? '0' : '2';
    order[i] = {{0, 0}, uint32_t(at), uint32_t(keys.size() - at), i};
  }
  const char* k = keys.data();
  for (auto& o : order) {
    char head[16] = {};
    std::memcpy(head, k + o.at, std::min<size_t>(o.length, sizeof head));
    for (int h = 0; h < 2; h++) {
      std::memcpy(&o.head[h], head + 8 * h, 8);
      if constexpr (std::endian::native == std::endian::little) o.head[h] = __builtin_bswap64(o.head[h]);
    }
  }
  std::sort(order.begin(), order.end(), [&](const keyed& a, const keyed& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if (int c = compareBytes(k + a.at, a.length, k + b.at, b.length)) return c < 0;
    return found.nameOf(found.all[a.entry]) < found.nameOf(found.all[b.entry]);
  });
  std::vector<uint32_t> out(order.size());
  for (size_t i = 0; i < order.size(); i++) out[i] = order[i].entry;
  return out;
}

}  // namespace

std::string fileStamp(int64_t mtimeNanos, int64_t size) {
  // Made in place and copied once: a stamp is a little longer than a string holds without allocating,
  // and a listing makes one per file.
  char buf[48];
  auto r = std::to_chars(buf, buf + 24, mtimeNanos, 16);
  *r.ptr++ = '-';
  r = std::to_chars(r.ptr, buf + sizeof buf, size, 16);
  return std::string(buf, r.ptr);
}

result<std::vector<treeEntry>> listRows(int fd) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return fail(errnoError("list", ".", err));
  }
  auto found = readEntries(d);
  if (!found) return fail(found.error());
  // Rows are large records: each is made once, in its final place, and written while it is still in
  // the processor's cache (a vector of default rows filled afterwards touches all of them twice).
  std::vector<treeEntry> rows;
  rows.reserve(found->all.size());
  for (uint32_t i : rowOrder(*found)) {
    auto& e = found->all[i];
    treeEntry& row = rows.emplace_back();
    row.name = found->nameOf(e);
    row.dir = e.size < 0;
    if (!row.dir) {
      row.size = e.size;
      row.id = fileStamp(e.mtime, e.size);
    }
  }
  return rows;
}

}  // namespace vasp
