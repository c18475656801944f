// The three-way weave: line hunks of each side against the base, applied independently where they do
// not meet, and the byte weave inside each stretch where they do.
#include "outline/weave.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "outline/blob.h"
#include "outline/line_diff.h"

namespace vasp {
namespace {

// Scans compare a block at a time with memcmp, which is vectorised, and look byte by byte only inside the
// block that differs.
constexpr size_t block = 256;

size_t commonPrefix(const char* a, const char* b, size_t n) {
  size_t i = 0;
  while (n - i >= block && std::memcmp(a + i, b + i, block) == 0) i += block;
  while (i < n && a[i] == b[i]) i++;
  return i;
}

// commonSuffix is the length of the longest common suffix of a[0:n) and b[0:n), the two ends aligned.
size_t commonSuffix(const char* aEnd, const char* bEnd, size_t n) {
  size_t i = 0;
  while (n - i >= block && std::memcmp(aEnd - i - block, bEnd - i - block, block) == 0) i += block;
  while (i < n && aEnd[-1 - ptrdiff_t(i)] == bEnd[-1 - ptrdiff_t(i)]) i++;
  return i;
}

// change is one side's edit as a region [start, end) of the base and the text that replaces it.
struct change {
  size_t start, end;
  std::string_view with;
};

change changeOf(std::string_view base, std::string_view side) {
  size_t start = commonPrefix(base.data(), side.data(), std::min(base.size(), side.size()));
  size_t s = commonSuffix(base.data() + base.size(), side.data() + side.size(),
                          std::min(base.size(), side.size()) - start);
  return {start, base.size() - s, side.substr(start, side.size() - s - start)};
}

// weaveBytes weaves one stretch where both sides changed something: each side reduced to the one region
// from its first to its last differing byte. Appends to out; true when the regions overlapped or both
// sides inserted at one offset.
bool weaveBytes(std::string_view base, std::string_view mine, std::string_view theirs, std::string& out) {
  change t = changeOf(base, theirs), m = changeOf(base, mine);
  // Past the writer's region, base offset p sits at p + shift in mine.
  size_t shift = m.with.size() - (m.end - m.start);  // wraps when mine shrank; the sums below wrap back
  if (m.start >= t.end) {
    out.append(mine.substr(0, t.start)).append(t.with).append(mine.substr(t.end));
    // Two insertions at one offset have no order of their own: theirs was put first, which is a clash.
    return m.start == t.start && m.end == m.start && t.end == t.start;
  }
  if (t.start >= m.end) {
    out.append(mine.substr(0, t.start + shift)).append(t.with).append(mine.substr(t.end + shift));
    return false;
  }
  out.append(mine.substr(0, std::min(t.start, m.start))).append(t.with).append(m.with);
  out.append(mine.substr(std::max(t.end, m.end) + shift));
  return true;
}

// side is one text's lines and its hunks against the base.
struct side {
  std::string_view text;
  std::vector<size_t> at;
  std::vector<hunk> hunks;
  std::string_view lines(size_t from, size_t to) const { return text.substr(at[from], at[to] - at[from]); }
};

// lineIDs numbers the lines of text: lines of the base get the number of their first equal line in it
// (kept in seen); a side's line the base never has gets a number no base line has.
std::vector<uint32_t> lineIDs(const side& s, std::unordered_map<std::string_view, uint32_t>& seen, bool isBase) {
  std::vector<uint32_t> ids(s.at.size() - 1);
  for (size_t i = 0; i + 1 < s.at.size(); i++) {
    auto line = s.lines(i, i + 1);
    if (isBase) {
      ids[i] = seen.try_emplace(line, uint32_t(seen.size())).first->second;
    } else {
      auto it = seen.find(line);
      ids[i] = it == seen.end() ? UINT32_MAX : it->second;
    }
  }
  return ids;
}

// piece is one hunk of either side, placed by its base lines.
struct piece {
  size_t start, end;
  bool theirs;
  const hunk* h;
};

// sideSpan is the lines of s that stand for base lines [from, to), given s's hunks first..last in it.
std::string_view sideSpan(const side& s, const hunk& first, const hunk& last, size_t from, size_t to) {
  return s.lines(first.bStart - (first.aStart - from), last.bEnd + (to - last.aEnd));
}

// meets tells whether two hunks of different sides touch the same stretch of the base: ranges that
// overlap, an insertion strictly inside a range, or two insertions at one line.
bool meets(size_t s1, size_t e1, size_t s2, size_t e2) {
  bool empty1 = s1 == e1, empty2 = s2 == e2;
  if (empty1 && empty2) return s1 == s2;
  if (empty1) return s2 < s1 && s1 < e2;
  if (empty2) return s1 < s2 && s2 < e1;
  return s1 < e2 && s2 < e1;
}

// meetsAny tells whether base lines [s, e) as a hunk meet any hunk of other (sorted, apart).
bool meetsAny(const std::vector<hunk>& other, size_t s, size_t e) {
  auto it = std::lower_bound(other.begin(), other.end(), s, [](const hunk& h, size_t at) { return h.aEnd < at; });
  for (; it != other.end() && it->aStart <= e; ++it)
    if (meets(s, e, it->aStart, it->aEnd)) return true;
  return false;
}

// Furthest a hunk is slid to get out of the other side's way.
constexpr size_t maxSlide = 64;

// easeApart moves each pure insertion or deletion of s that meets a hunk of other to the nearest place
// where it means the same and meets none. Among equal lines such a hunk has no one place ("a a" less
// one "a" is either of them), and the diff may have picked the place beside the other side's change.
void easeApart(side& s, const side& base, const std::vector<hunk>& other) {
  auto same = [](const side& x, size_t i, size_t j) { return x.lines(i, i + 1) == x.lines(j, j + 1); };
  size_t baseLines = base.at.size() - 1, sideLines = s.at.size() - 1;
  for (size_t k = 0; k < s.hunks.size(); k++) {
    hunk& h = s.hunks[k];
    bool insert = h.aStart == h.aEnd, remove = h.bStart == h.bEnd;
    if (insert == remove || !meetsAny(other, h.aStart, h.aEnd)) continue;
    // The bounds a slide must keep: a line apart from the neighbouring hunks of the same side, which
    // would otherwise meet it (two insertions at one line).
    bool first = k == 0, last = k + 1 == s.hunks.size();
    size_t aLow = first ? 0 : s.hunks[k - 1].aEnd + 1, bLow = first ? 0 : s.hunks[k - 1].bEnd + 1;
    size_t aHigh = last ? baseLines : s.hunks[k + 1].aStart - 1;
    size_t bHigh = last ? sideLines : s.hunks[k + 1].bStart - 1;
    // One step up or down, if the lines allow it; the moved hunk in place of h.
    auto up = [&](const hunk& x, hunk& to) {
      if (x.aStart <= aLow || x.bStart <= bLow) return false;
      if (insert ? !same(s, x.bStart - 1, x.bEnd - 1) : !same(base, x.aStart - 1, x.aEnd - 1)) return false;
      to = {x.aStart - 1, x.aEnd - 1, x.bStart - 1, x.bEnd - 1};
      return true;
    };
    auto down = [&](const hunk& x, hunk& to) {
      if (x.aEnd >= aHigh || x.bEnd >= bHigh) return false;
      if (insert ? !same(s, x.bStart, x.bEnd) : !same(base, x.aStart, x.aEnd)) return false;
      to = {x.aStart + 1, x.aEnd + 1, x.bStart + 1, x.bEnd + 1};
      return true;
    };
    hunk above = h, below = h;
    bool goUp = true, goDown = true;
    for (size_t step = 0; step < maxSlide && (goUp || goDown); step++) {
      if (goUp && (goUp = up(above, above)) && !meetsAny(other, above.aStart, above.aEnd)) {
        h = above;
        break;
      }
      if (goDown && (goDown = down(below, below)) && !meetsAny(other, below.aStart, below.aEnd)) {
        h = below;
        break;
      }
    }
  }
}

}  // namespace

wovenText weave(std::string_view base, std::string_view mine, std::string_view theirs) {
  if (mine == base) return {std::string(theirs), false};
  if (theirs == base) return {std::string(mine), false};
  side b{base, lineStarts(base), {}}, m{mine, lineStarts(mine), {}}, t{theirs, lineStarts(theirs), {}};
  std::unordered_map<std::string_view, uint32_t> seen;
  seen.reserve(b.at.size());
  auto baseIDs = lineIDs(b, seen, true);
  m.hunks = diffLines(baseIDs, lineIDs(m, seen, false));
  t.hunks = diffLines(baseIDs, lineIDs(t, seen, false));
  // One side is eased against the other as found, then the other against it as moved. Which goes first
  // depends on the texts, not on who wrote first, so that the weave does not either.
  side& early = m.text < t.text ? m : t;
  side& late = &early == &m ? t : m;
  easeApart(early, b, late.hunks);
  easeApart(late, b, early.hunks);

  std::vector<piece> all;
  all.reserve(m.hunks.size() + t.hunks.size());
  for (auto& h : t.hunks) all.push_back({h.aStart, h.aEnd, true, &h});
  for (auto& h : m.hunks) all.push_back({h.aStart, h.aEnd, false, &h});
  // By base line; at one line an insertion goes before a replacement, and theirs before mine.
  std::sort(all.begin(), all.end(), [](const piece& x, const piece& y) {
    bool xe = x.start == x.end, ye = y.start == y.end;
    if (x.start != y.start) return x.start < y.start;
    if (xe != ye) return xe;
    return x.theirs > y.theirs;
  });

  wovenText out;
  out.text.reserve(mine.size() + theirs.size() - std::min(base.size(), mine.size() + theirs.size()));
  size_t done = 0;  // base lines written so far
  for (size_t i = 0; i < all.size();) {
    // A stretch: hunks that meet. A replacement meets what starts inside it; two insertions meet at the
    // same line; an insertion meets a replacement it falls strictly inside.
    size_t from = all[i].start, to = all[i].end, j = i + 1;
    for (; j < all.size(); j++) {
      auto& p = all[j];
      bool empty = p.start == p.end;
      bool meets = to > from ? p.start < to && (!empty || p.start > from) : empty && p.start == from;
      if (!meets) break;
      to = std::max(to, p.end);
    }
    const hunk *tFirst = nullptr, *tLast = nullptr, *mFirst = nullptr, *mLast = nullptr;
    for (size_t k = i; k < j; k++) {
      auto& first = all[k].theirs ? tFirst : mFirst;
      auto& last = all[k].theirs ? tLast : mLast;
      if (!first) first = all[k].h;
      last = all[k].h;
    }
    if (tFirst && mFirst) {
      out.text.append(b.lines(done, from));
      out.clash |= weaveBytes(b.lines(from, to), sideSpan(m, *mFirst, *mLast, from, to),
                              sideSpan(t, *tFirst, *tLast, from, to), out.text);
    } else {
      // One side's hunks alone (the diff never makes them meet, but nothing here relies on that).
      for (size_t k = i; k < j; k++) {
        auto& p = all[k];
        out.text.append(b.lines(done, p.start)).append((p.theirs ? t : m).lines(p.h->bStart, p.h->bEnd));
        done = p.end;
      }
    }
    done = to;
    i = j;
  }
  out.text.append(b.lines(done, b.at.size() - 1));
  return out;
}

const error& badBase() {
  static const error e("malformed base");
  return e;
}

const error& unknownBase() {
  static const error e("unknown base");
  return e;
}

std::optional<std::string> blobIdentity(std::string_view base) {
  if (base.size() != 40) return std::nullopt;
  std::string id(base);
  for (auto& c : id) {
    if (c >= 'A' && c <= 'F') c = char(c + 32);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return id;
}

result<wovenText> woven(std::optional<std::string_view> current, std::string_view base, std::string body,
                        const baseFinder& find) {
  if (base.empty()) return wovenText{std::move(body), false};
  // Only a plain identity is ever looked up: a base such as "HEAD:secret" or "--batch" would make git
  // read something else than a kept blob.
  auto id = blobIdentity(base);
  if (!id) return fail(badBase());
  if (!current || *current == body || blobID(*current) == *id) return wovenText{std::move(body), false};
  auto baseText = find(*id);
  if (!baseText) return fail(unknownBase());
  return weave(*baseText, body, *current);
}

}  // namespace vasp
