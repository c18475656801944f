// Version comparison, the update key and signature checks, all through OpenSSL.
#include "sidecar/release_sign.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace vasp {

namespace {

// Deleters that let unique_ptr free each OpenSSL object on every return path.
struct pkeyGone {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct mdCtxGone {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct bioGone {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct encodeCtxGone {
  void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};

// triple reads major.minor.patch from the start of text; a number too large to hold is no number.
std::optional<std::array<uint64_t, 3>> triple(std::string_view text) {
  // Anything after the third number is ignored, so "1.2.3-beta" reads as {1, 2, 3}, while "1.2"
  // and "1..3" are not versions.
  std::array<uint64_t, 3> v{};
  size_t at = 0;
  for (int i = 0; i < 3; i++) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      at++;
    }
    size_t start = at;
    uint64_t n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Rejects n before multiplying whenever n * 10 + 9 might not fit in 64 bits, so some values
      // near the maximum are refused along with real overflows.
      if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
      n = n * 10 + uint64_t(text[at] - '0');
      at++;
    }
    if (at == start) return std::nullopt;
    v[size_t(i)] = n;
  }
  return v;
}

}  // namespace

bool newer(std::string_view candidate, std::string_view current) {
  auto c = triple(candidate);
  if (!c) return false;
  auto now = triple(current).value_or(std::array<uint64_t, 3>{});
  return *c > now;
}

// Reads a PEM public key, accepts only an Ed25519 one, and returns its 32 raw bytes, the form
// signedBy takes.
result<std::string> readUpdateKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read the update key " + path);
  std::stringstream text;
  text << in.rdbuf();
  std::string pem = text.str();
  std::unique_ptr<BIO, bioGone> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
  std::unique_ptr<EVP_PKEY, pkeyGone> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return fail("no Ed25519 public key in " + path);
  std::string raw(32, '\0');
  size_t n = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &n) != 1 || n != 32)
    return fail("no Ed25519 public key in " + path);
  return raw;
}

// The signed message is the version, a line feed, then the 64-byte SHA-512 digest of the archive.
// Only a 32-byte key and a 64-byte signature are checked at all; any other size is simply false.
bool signedBy(std::string_view key, std::string_view version, std::string_view archive, std::string_view signature) {
  if (key.size() != 32 || signature.size() != 64) return false;
  std::string message(version);
  message += '\n';
  unsigned char digest[SHA512_DIGEST_LENGTH];
  SHA512(reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), digest);
  message.append(reinterpret_cast<const char*>(digest), sizeof digest);

  std::unique_ptr<EVP_PKEY, pkeyGone> k(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  std::unique_ptr<EVP_MD_CTX, mdCtxGone> ctx(EVP_MD_CTX_new());
  // Ed25519 in OpenSSL is set up with no digest and checked in one DigestVerify call over the
  // whole message.
  if (!k || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string fromBase64(std::string_view text) {
  std::unique_ptr<EVP_ENCODE_CTX, encodeCtxGone> ctx(EVP_ENCODE_CTX_new());
  if (!ctx) return "";
  EVP_DecodeInit(ctx.get());
  // Room for three bytes per four characters plus slack; the string is cut to the decoded length
  // afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = 0, last = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // On a decoding error, only the bytes decoded so far are returned.
  if (EVP_DecodeUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(text.data()), int(text.size())) < 0)
    return out.substr(0, size_t(n > 0 ? n : 0));
  // A failure at the end drops only the final part, keeping what Update produced.
  if (EVP_DecodeFinal(ctx.get(), o + n, &last) < 0) last = 0;
  out.resize(size_t(n + last));
  return out;
}

// Returns 64 lower-case hex characters, the form gitSource.sha256 is compared in.
std::string sha256Hex(std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  // Each digest byte becomes two characters, high four bits first.
  for (unsigned char c : d) out += {hex[c >> 4], hex[c & 15]};
  return out;
}

}  // namespace vasp
