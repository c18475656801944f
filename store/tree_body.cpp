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
  size_t limit = room < 0 ? SIZE_MAX : size_t(room);
  return r.body(limit);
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
