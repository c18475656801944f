// The blob identities of files on disk, and a bounded table of those already worked out.
#include "store/file_tag.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "store/covers.h"
#include "store/disk_store.h"

namespace vasp {

namespace {

using fileKey = std::tuple<dev_t, ino_t, off_t, int64_t, int64_t>;  // device, inode, size, mtime

fileKey keyOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec}; }

// The table forgets everything when it is full: cheaper than tracking use, and one hash per file
// brings it back.
constexpr size_t remembered = 4096;
std::mutex tagsMu;
std::map<fileKey, std::string>& tags() {
  static auto* t = new std::map<fileKey, std::string>;
  return *t;
}

struct mdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

result<std::string> hashFile(int fd, int64_t size) {
  std::string head = "blob " + std::to_string(size);
  std::unique_ptr<EVP_MD_CTX, mdFree> ctx(EVP_MD_CTX_new());
  // The header's NUL is hashed too, hence head.size() + 1.
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) || !EVP_DigestUpdate(ctx.get(), head.data(), head.size() + 1))
    return fail("hash: out of memory");
  std::string buf(1 << 16, '\0');
  for (int64_t at = 0; at < size;) {
    ssize_t n = ::pread(fd, buf.data(), size_t(std::min<int64_t>(size - at, int64_t(buf.size()))), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("read: file changed while hashed");
    if (!EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n))) return fail("hash: failed");
    at += n;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (!EVP_DigestFinal_ex(ctx.get(), md, &len) || len != 20) return fail("hash: failed");
  static constexpr char digits[] = "0123456789abcdef";
  std::string id(40, '0');
  for (unsigned i = 0; i < 20; i++) {
    id[2 * i] = digits[md[i] >> 4];
    id[2 * i + 1] = digits[md[i] & 15];
  }
  return id;
}

}  // namespace

std::optional<openedFile> openPlain(store& s, std::string_view path) {
  store* at = &s;
  while (!dynamic_cast<diskStore*>(at)) {
    auto* w = dynamic_cast<wrapping*>(at);
    if (!w) return std::nullopt;
    at = &w->wrapped();
  }
  auto opened = static_cast<diskStore*>(at)->in(path, [](const rooted& dir, const std::string& inner) {
    // Non-blocking, so that a named pipe among the files cannot hold the reader.
    return dir.openAt(inner, O_RDONLY | O_NONBLOCK);
  });
  if (!opened) return std::nullopt;
  openedFile f;
  f.fd = std::move(*opened);
  if (::fstat(f.fd.get(), &f.st) != 0 || !S_ISREG(f.st.st_mode)) return std::nullopt;
  return f;
}

result<std::string> fileBlobID(const openedFile& f) {
  auto key = keyOf(f.st);
  {
    std::lock_guard g(tagsMu);
    if (auto it = tags().find(key); it != tags().end()) return it->second;
  }
  auto id = hashFile(f.fd.get(), f.st.st_size);
  if (!id) return id;
  // A file that changed while it was hashed is not remembered.
  struct stat now;
  if (::fstat(f.fd.get(), &now) != 0 || keyOf(now) != key) return id;
  std::lock_guard g(tagsMu);
  if (tags().size() >= remembered) tags().clear();
  tags()[key] = *id;
  return id;
}

}  // namespace vasp
