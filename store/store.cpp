// The byte reader, and the refusals of the empty store.
#include "store/store.h"

#include <algorithm>

namespace vasp {

// The lambda keeps only a view and its own offset, so each copy of the reader reads on from where
// that copy stands, and the viewed bytes must stay alive while any copy is used.
reader readerOf(std::string_view bytes) {
  return [bytes, at = size_t(0)](char* buf, size_t n) mutable -> result<size_t> {
    // At the end at equals the size, so k is 0 and the caller sees the end.
    size_t k = std::min(n, bytes.size() - at);
    std::copy_n(bytes.data() + at, k, buf);
    at += k;
    return k;
  };
}

// Every refusal below is noSuchPath(), so callers treat a shut store's answers like a missing
// path.
result<std::string> shut::read(std::string_view) { return fail(noSuchPath()); }
result<std::vector<treeEntry>> shut::list(std::string_view) { return fail(noSuchPath()); }
result<> shut::put(std::string_view, const reader&) { return fail(noSuchPath()); }
result<> shut::drop(std::string_view) { return fail(noSuchPath()); }
result<> shut::shift(std::string_view, std::string_view) { return fail(noSuchPath()); }
result<> shut::mkdir(std::string_view) { return fail(noSuchPath()); }
result<> shut::head(std::string_view) { return fail(noSuchPath()); }
result<std::string> shut::git(const std::vector<std::string>&) { return fail(noSuchPath()); }
result<> shut::bear(std::string_view, std::string_view) { return fail(noSuchPath()); }
result<> shut::plant(std::string_view, std::string_view) { return fail(noSuchPath()); }

}  // namespace vasp
