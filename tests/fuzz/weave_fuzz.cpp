// Fuzzes the three-way weave on three texts read from the input as base, mine and theirs (NUL-separated).
// Whatever the texts, a side that changed nothing takes the other side's text, and a weave without a
// clash is the same whichever side wrote first. One-line texts are one stretch, woven byte by byte:
// nothing either side typed is lost, changes apart come out as both applied, and a clash as theirs
// then mine over both regions.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "outline/weave.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// region is one side's change found the plain way: the base's bytes [start, end) became with.
struct region {
  size_t start, end;
  std::string_view with;
};

region regionOf(std::string_view base, std::string_view side) {
  size_t n = std::min(base.size(), side.size()), p = 0, s = 0;
  while (p < n && base[p] == side[p]) p++;
  while (s < n - p && base[base.size() - 1 - s] == side[side.size() - 1 - s]) s++;
  return {p, base.size() - s, side.substr(p, side.size() - s - p)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace vasp;
  std::string_view rest(reinterpret_cast<const char*>(bytes), size);
  std::string_view base = cut(rest), mine = cut(rest), theirs = rest;

  auto woven = weave(base, mine, theirs);
  const std::string& out = woven.text;
  FUZZ_CHECK(weave(base, mine, base).text == mine, "theirs unchanged, yet the weave is not mine");
  FUZZ_CHECK(weave(base, base, theirs).text == theirs, "mine unchanged, yet the weave is not theirs");
  auto other = weave(base, theirs, mine);
  FUZZ_CHECK(other.clash == woven.clash, "a clash one way round but not the other");
  if (!woven.clash) FUZZ_CHECK(other.text == out, "changes without a clash came out in two ways");

  auto oneLine = [](std::string_view s) { return s.find('\n') == std::string_view::npos; };
  if (!oneLine(base) || !oneLine(mine) || !oneLine(theirs) || mine == base || theirs == base) return 0;
  region m = regionOf(base, mine), t = regionOf(base, theirs);
  FUZZ_CHECK(out.find(t.with) != std::string::npos, "their change (%zu bytes) was lost", t.with.size());
  FUZZ_CHECK(out.find(m.with) != std::string::npos, "my change (%zu bytes) was lost", m.with.size());
  if (m.start >= t.end || t.start >= m.end) {
    // Apart: the base with both regions replaced.
    const region& first = m.start >= t.end ? t : m;
    const region& second = m.start >= t.end ? m : t;
    std::string want;
    want.append(base.substr(0, first.start)).append(first.with);
    want.append(base.substr(first.end, second.start - first.end)).append(second.with).append(base.substr(second.end));
    FUZZ_CHECK(out == want, "changes apart (mine %zu-%zu, theirs %zu-%zu) came out as %zu bytes, not %zu", m.start,
               m.end, t.start, t.end, out.size(), want.size());
    bool sameInsert = m.start == m.end && t.start == t.end && m.start == t.start;
    FUZZ_CHECK(woven.clash == sameInsert, "changes apart were called a clash, or two insertions at one offset not");
  } else {
    // A clash: the union of both regions becomes theirs, then mine.
    size_t from = std::min(m.start, t.start), to = std::max(m.end, t.end);
    std::string want;
    want.append(base.substr(0, from)).append(t.with).append(m.with).append(base.substr(to));
    FUZZ_CHECK(out == want, "a clash (mine %zu-%zu, theirs %zu-%zu) came out as %zu bytes, not %zu", m.start, m.end,
               t.start, t.end, out.size(), want.size());
    FUZZ_CHECK(woven.clash, "overlapping changes were not called a clash");
  }
  return 0;
}
