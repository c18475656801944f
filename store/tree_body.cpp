// Reading a write's body within its limits.
#include "store/tree_body.h"

#include "store/tree_in_git.h"
#include "store/tree_path.h"

namespace vasp {

const error& noRoom() {
  static const error e("storage limit reached");
  return e;
}

result<std::string> treeBody(request& r, store& s) {
  int64_t room = s.room();
  if (room == 0) return fail(noRoom());
  if (room < 0) return r.body(SIZE_MAX);
  // One byte more than the room tells a body that does not fit from one that just fits.
  auto body = r.body(size_t(room) + 1);
  if (!body && body.error().text() == "request body too large") return fail(noRoom());
  if (body && body->size() > size_t(room)) return fail(noRoom());
  return body;
}

result<std::string> readSmallBody(request& r, size_t limit) {
  std::string out(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    auto n = r.read(out.data() + got, limit - got);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t a = 0, b = out.size();
  while (a < b && space(out[a])) a++;
  while (b > a && space(out[b - 1])) b--;
  return out.substr(a, b - a);
}

std::optional<std::string> moveDest(response& w, request& r) {
  auto body = readSmallBody(r, 4096);
  if (body) {
    auto dest = cleanTreePath(*body);
    if (dest && !inGit(*dest)) return std::move(*dest);
  }
  fault(w, "bad destination", 400);
  return std::nullopt;
}

}  // namespace vasp
