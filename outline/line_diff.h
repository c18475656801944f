// Line diffs: where one text's lines differ from another's, as the hunks a three-way weave applies
// one by one, so that changes far apart in a file are never taken for one change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vasp {

// lineStarts gives the byte offset of each line of text, a line ending after its "\n" (the last one
// may have none), followed by text.size(): line i is [at[i], at[i+1]). This cannot fail.
std::vector<size_t> lineStarts(std::string_view text);

// hunk is one change between two line lists: lines [aStart, aEnd) of the first became lines
// [bStart, bEnd) of the second. An empty first range is an insertion before line aStart.
struct hunk {
  size_t aStart, aEnd, bStart, bEnd;
};

// diffLines compares two lists of line identities (equal numbers for equal lines) and gives the hunks
// that turn a into b, in order, none touching the next. It finds a shortest edit (Myers' linear-space
// search); a part of the texts whose edit would cost more than a few thousand lines to find exactly is
// given as one hunk, so no input takes quadratic time. This cannot fail.
std::vector<hunk> diffLines(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace vasp
