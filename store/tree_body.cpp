// Reading a write's body within its limits.
#include "store/tree_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/rooted.h"
#include "store/tree_in_git.h"
#include "store/tree_path.h"

namespace vasp {

const error& noRoom() {
  static const error e("storage limit reached");
  return e;
}

const error& tooLarge() {
  static const error e("request body too large");
  return e;
}

namespace {

// roomFor is how many body bytes a write to s may bring: noRoom() when none, and also when the
// announced Content-Length is past the room, which is then refused before any of it is read, so a
// client waiting for "100 Continue" never sends it.
result<size_t> roomFor(request& r, store& s) {
  int64_t room = s.room();
  if (room == 0) return fail(noRoom());
  size_t limit = room < 0 ? SIZE_MAX : size_t(room);
  std::string length = r.head.get("Content-Length");
  if (!length.empty() && length.size() < 20 && length.find_first_not_of("0123456789") == std::string::npos &&
      std::stoull(length) > limit)
    return fail(noRoom());
  return limit;
}

}  // namespace

spooled::spooled(spooled&& o) noexcept : path(std::move(o.path)), fd(std::exchange(o.fd, -1)), size(o.size) {
  o.path.clear();
}

spooled::~spooled() {
  if (fd >= 0) ::close(fd);
  if (!path.empty()) ::unlink(path.c_str());
}

reader spooled::bytes() const {
  return [fd = fd, at = uint64_t(0)](char* buf, size_t n) mutable -> result<size_t> {
    for (;;) {
      ssize_t k = ::pread(fd, buf, n, off_t(at));
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return fail(errnoError("read", "request body", errno));
      at += uint64_t(k);
      return size_t(k);
    }
  };
}

result<std::string> spooled::text() const {
  std::string out(size, '\0');
  auto read = bytes();
  for (size_t got = 0; got < out.size();) {
    auto n = read(out.data() + got, out.size() - got);
    if (!n) return fail(n.error());
    if (*n == 0) return fail("read request body: cut short");
    got += *n;
  }
  return out;
}

result<spooled> spoolBody(request& r, store& s) {
  auto limit = roomFor(r, s);
  if (!limit) return fail(limit.error());
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) return fail("no temporary folder: " + ec.message());
  spooled out;
  std::string name = (folder / "vasp-body-XXXXXX").string();
  out.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (out.fd < 0) return fail(errnoError("create", name, errno));
  out.path = name;
  std::string buf(1 << 16, '\0');
  for (;;) {
    auto n = r.read(buf.data(), buf.size());
    if (!n && n.error().text() == tooLarge().text()) return fail(tooLarge());
    if (!n) return fail(n.error());
    if (*n == 0) return out;
    if (out.size + *n > *limit) return fail(noRoom());
    for (size_t done = 0; done < *n;) {
      ssize_t k = ::write(out.fd, buf.data() + done, *n - done);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return fail(errnoError("write", name, errno));
      done += size_t(k);
    }
    out.size += *n;
  }
}

result<std::string> treeBody(request& r, store& s) {
  auto limit = roomFor(r, s);
  if (!limit) return fail(limit.error());
  auto got = r.body(*limit);
  // Past a store's room the write is refused as the room says; past the server's own maximum, as too large.
  if (!got && got.error().text() == tooLarge().text()) return fail(*limit == SIZE_MAX ? tooLarge() : noRoom());
  return got;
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
