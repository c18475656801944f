// Blob identities hashed with OpenSSL over the header and the bytes in place, and blobs kept through git,
// which reads them on its standard input: no temporary file that a killed server could leave behind.
#include "outline/blob.h"

#include <openssl/evp.h>

#include <memory>
#include <new>

#include "base/git.h"

namespace vasp {
namespace {

struct mdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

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
  std::string git = gitFound();
  if (git.empty()) return fail("git not found");
  runOptions o;
  o.input = data;
  // --no-filters stores the bytes as they are: an attribute or core.autocrlf would otherwise keep a
  // converted text under another identity than blobID(data), and no later edit could name it.
  auto kept = run(git, {"-C", repo, "hash-object", "-w", "--no-filters", "--stdin"}, o);
  if (!kept) return fail(kept.error());
  return {};
}

result<std::string> keepBlobFile(const std::string& repo, const std::string& path) {
  auto kept = gitAt(repo, {"hash-object", "-w", "--no-filters", "--", path});
  if (!kept) return fail(kept.error());
  std::string id = kept->substr(0, kept->find_first_of(" \n"));
  if (id.size() != 40) return fail("git hash-object gave no blob id");
  return id;
}

}  // namespace vasp
