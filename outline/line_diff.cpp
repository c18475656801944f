// Myers' O(ND) diff in linear space over line identities: the search meets in the middle from both
// ends of a part, splits it there, and goes on with each half. Written here (a hundred lines) rather
// than taken from libgit2's xdiff: the weave diffs line identities it has already made and needs the
// hunks only, not a repository library with its own copies of the texts.
#include "outline/line_diff.h"

#include <algorithm>
#include <climits>

namespace vasp {
namespace {

// A search that has gone this many steps from each end without meeting gives the whole part as one
// change: exact enough for any edit people make, and bounded for two unrelated texts.
constexpr long maxCost = 4096;

struct differ {
  const uint32_t* a;
  const uint32_t* b;
  std::vector<bool> changedA, changedB;
  // Furthest-reaching points per diagonal k = x - y, forward and backward, offset so that every
  // diagonal of the whole problem has a slot, with one spare on each side for the sentinels.
  std::vector<long> fwd, bwd;
  long offset;

  differ(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y)
      : a(x.data()), b(y.data()), changedA(x.size()), changedB(y.size()),
        fwd(x.size() + y.size() + 3), bwd(x.size() + y.size() + 3), offset(long(y.size()) + 1) {}

  long& f(long k) { return fwd[size_t(k + offset)]; }
  long& r(long k) { return bwd[size_t(k + offset)]; }

  // split finds a point (x, y) on a shortest edit path of a[a0, a1) into b[b0, b1), both parts
  // non-empty and differing at both ends. False when that costs more than maxCost steps.
  bool split(long a0, long a1, long b0, long b1, long& sx, long& sy) {
    long dmin = a0 - b1, dmax = a1 - b0;
    long fmid = a0 - b0, bmid = a1 - b1;
    bool odd = (fmid - bmid) & 1;
    long fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    f(fmid) = a0;
    r(bmid) = a1;
    for (long d = 1; d <= maxCost; d++) {
      if (fmin > dmin) f(--fmin - 1) = -1;
      else ++fmin;
      if (fmax < dmax) f(++fmax + 1) = -1;
      else --fmax;
      for (long k = fmax; k >= fmin; k -= 2) {
        long x = f(k - 1) >= f(k + 1) ? f(k - 1) + 1 : f(k + 1);
        long y = x - k;
        while (x < a1 && y < b1 && a[x] == b[y]) x++, y++;
        f(k) = x;
        if (odd && bmin <= k && k <= bmax && r(k) <= x) {
          sx = x, sy = y;
          return true;
        }
      }
      if (bmin > dmin) r(--bmin - 1) = LONG_MAX;
      else ++bmin;
      if (bmax < dmax) r(++bmax + 1) = LONG_MAX;
      else --bmax;
      for (long k = bmax; k >= bmin; k -= 2) {
        long x = r(k - 1) < r(k + 1) ? r(k - 1) : r(k + 1) - 1;
        long y = x - k;
        while (x > a0 && y > b0 && a[x - 1] == b[y - 1]) x--, y--;
        r(k) = x;
        if (!odd && fmin <= k && k <= fmax && x <= f(k)) {
          sx = x, sy = y;
          return true;
        }
      }
    }
    return false;
  }

  void compare(long a0, long a1, long b0, long b1) {
    while (a0 < a1 && b0 < b1 && a[a0] == b[b0]) a0++, b0++;
    while (a0 < a1 && b0 < b1 && a[a1 - 1] == b[b1 - 1]) a1--, b1--;
    long x, y;
    if (a0 == a1 || b0 == b1 || !split(a0, a1, b0, b1, x, y)) {
      for (long i = a0; i < a1; i++) changedA[size_t(i)] = true;
      for (long j = b0; j < b1; j++) changedB[size_t(j)] = true;
      return;
    }
    compare(a0, x, b0, y);
    compare(x, a1, y, b1);
  }
};

}  // namespace

std::vector<size_t> lineStarts(std::string_view text) {
  std::vector<size_t> at;
  at.reserve(text.size() / 32 + 2);
  size_t p = 0;
  while (p < text.size()) {
    at.push_back(p);
    size_t nl = text.find('\n', p);
    p = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  at.push_back(text.size());
  return at;
}

std::vector<hunk> diffLines(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  differ d(a, b);
  d.compare(0, long(a.size()), 0, long(b.size()));
  // Lines not marked on either side pair up in order; every run of marked lines between two such
  // pairs is one hunk.
  std::vector<hunk> out;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    bool ca = i < a.size() && d.changedA[i], cb = j < b.size() && d.changedB[j];
    if (!ca && !cb) {
      i++, j++;
      continue;
    }
    hunk h{i, i, j, j};
    while (i < a.size() && d.changedA[i]) i++;
    while (j < b.size() && d.changedB[j]) j++;
    h.aEnd = i, h.bEnd = j;
    out.push_back(h);
  }
  return out;
}

}  // namespace vasp
