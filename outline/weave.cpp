// The three-way weave over bytes, and the decision of when a write is woven at all.
#include "outline/weave.h"

#include <algorithm>
#include <cstring>

#include "base/git.h"
#include "outline/blob.h"

namespace vasp {
namespace {

// Scans compare a block at a time with memcmp, which is vectorised, and look byte by byte only inside the
// block that differs: the texts are usually megabytes alike with a few bytes changed.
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

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

std::string weave(std::string_view base, std::string_view mine, std::string_view theirs) {
  change t = changeOf(base, theirs), m = changeOf(base, mine);
  // Past the writer's region, base offset p sits at p + shift in mine.
  size_t shift = m.with.size() - (m.end - m.start);  // wraps when mine shrank; the sums below wrap back
  std::string_view head, tail, minePart;
  if (m.start >= t.end) {
    head = mine.substr(0, t.start);
    tail = mine.substr(t.end);
  } else if (t.start >= m.end) {
    head = mine.substr(0, t.start + shift);
    tail = mine.substr(t.end + shift);
  } else {
    head = mine.substr(0, std::min(t.start, m.start));
    minePart = m.with;
    tail = mine.substr(std::max(t.end, m.end) + shift);
  }
  std::string out;
  out.reserve(head.size() + t.with.size() + minePart.size() + tail.size());
  out.append(head).append(t.with).append(minePart).append(tail);
  return out;
}

std::string woven(const std::string& repo, std::optional<std::string_view> current, std::string_view base,
                  std::string body) {
  if (!current || *current == body) return body;
  // Only a plain identity reaches git: a base such as "HEAD:secret" or "--batch" would make cat-file read
  // something else than a kept blob.
  if (base.size() != 40 || !isHex(base)) return body;
  std::string id(base);
  std::transform(id.begin(), id.end(), id.begin(), [](char c) { return c >= 'A' && c <= 'F' ? c + 32 : c; });
  if (blobID(*current) == id) return body;
  auto baseText = gitAt(repo, {"cat-file", "blob", id});
  if (!baseText) return body;
  return weave(*baseText, body, *current);
}

}  // namespace vasp
