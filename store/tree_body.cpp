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

bool foreignDest(std::string_view dest) {
  if (dest.starts_with('/')) return true;
  // What a request path would take for a place address could never be read back here.
  if (dest == "@" || (dest.starts_with('@') && dest.find('/') != std::string_view::npos)) return true;
  if (dest == "explore" || dest.starts_with("explore/")) return true;
  if (dest.find("://") != std::string_view::npos || dest.starts_with("vasp:")) return true;
  // A drive letter ("C:/x") is an absolute path on Windows.
  bool letter = dest.size() >= 2 && ((dest[0] | 0x20) >= 'a' && (dest[0] | 0x20) <= 'z') && dest[1] == ':';
  return letter && (dest.size() == 2 || dest[2] == '/' || dest[2] == '\\');
}

std::optional<std::string> moveDest(response& w, request& r, std::string_view from) {
  auto body = readSmallBody(r, 4096);
  // Only a path inside this place is a destination: an absolute path or another place's address
  // would otherwise be cleaned into folders of the same names here. A backslash is a separator on
  // Windows, where a zip of the folder may be unpacked.
  if (body && !foreignDest(*body) && body->find('\\') == std::string::npos) {
    auto dest = cleanTreePath(*body);
    // A destination ending in "/" is the folder to move into, keeping the name.
    if (dest && body->ends_with('/')) {
      std::string name(from.substr(from.rfind('/') + 1));
      *dest = *dest == "." ? name : *dest + "/" + name;
    }
    if (dest && !inGit(*dest)) return std::move(*dest);
  }
  fault(w, "bad destination", 400);
  return std::nullopt;
}

}  // namespace vasp
