// Blob identities hashed with OpenSSL over the header and the bytes in place, and blobs kept through git.
#include "outline/blob.h"

#include <errno.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <new>

#include "base/git.h"

namespace vasp {
namespace {

struct mdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// tempFile owns a file created for one call: closed and removed when it goes, whatever happened.
struct tempFile {
  std::string path;
  int fd = -1;
  ~tempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

result<> writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("write temporary blob: ") + strerror(errno));
    data.remove_prefix(size_t(n));
  }
  return {};
}

}  // namespace

std::string blobID(std::string_view data) {
  std::string head = "blob " + std::to_string(data.size());
  std::unique_ptr<EVP_MD_CTX, mdFree> ctx(EVP_MD_CTX_new());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // The header's NUL is part of what is hashed, so head.size() + 1 covers it.
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) ||
      !EVP_DigestUpdate(ctx.get(), head.data(), head.size() + 1) ||
      !EVP_DigestUpdate(ctx.get(), data.data(), data.size()) || !EVP_DigestFinal_ex(ctx.get(), md, &len) ||
      len != 20)
    throw std::bad_alloc();
  static constexpr char digits[] = "0123456789abcdef";
  std::string id(40, '0');
  for (unsigned i = 0; i < 20; i++) {
    id[2 * i] = digits[md[i] >> 4];
    id[2 * i + 1] = digits[md[i] & 15];
  }
  return id;
}

result<> keepBlob(const std::string& repo, std::string_view data) {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) return fail("no temporary folder: " + ec.message());
  std::string name = (folder / "blobXXXXXX").string();
  tempFile f;
  f.fd = ::mkstemp(name.data());
  if (f.fd < 0) return fail("create temporary blob: " + std::string(strerror(errno)));
  f.path = name;
  if (auto w = writeAll(f.fd, data); !w) return w;
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return fail("close temporary blob: " + std::string(strerror(errno)));
  return keepBlobFile(repo, f.path);
}

result<> keepBlobFile(const std::string& repo, const std::string& path) {
  // --no-filters stores the bytes as they are: an attribute or core.autocrlf would otherwise keep a
  // converted text under another identity than blobID(data), and no later edit could name it.
  auto kept = gitAt(repo, {"hash-object", "-w", "--no-filters", "--", path});
  if (!kept) return fail(kept.error());
  return {};
}

}  // namespace vasp
