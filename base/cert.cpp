// Makes the local port's certificate in memory and the TLS server context that presents it.
// Browsers reach the port as https://127.0.0.1:<port>, so the certificate names that address and nothing else.
#include "base/cert.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vasp {

void x509Free::operator()(x509_st* p) const { X509_free(p); }
void pkeyFree::operator()(evp_pkey_st* p) const { EVP_PKEY_free(p); }
void sslCtxFree::operator()(ssl_ctx_st* p) const { SSL_CTX_free(p); }

namespace {

// sslFail turns OpenSSL's pending error queue into one message, leaving the queue empty for the
// next caller on this thread.
std::unexpected<error> sslFail(std::string_view what) {
  std::string msg(what);
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    msg += ": ";
    msg += buf;
  }
  return fail(std::move(msg));
}

// A serial number is a positive integer of up to 20 bytes; nanoseconds since 1970 need 8.
bool setSerial(X509* x, std::int64_t nanos) {
  std::array<unsigned char, 8> be{};
  auto v = static_cast<std::uint64_t>(nanos);
  for (int i = 7; i >= 0; --i, v >>= 8) be[i] = static_cast<unsigned char>(v & 0xff);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(be.data(), be.size(), nullptr), BN_free);
  if (!bn) return false;
  std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> serial(BN_to_ASN1_INTEGER(bn.get(), nullptr),
                                                                      ASN1_INTEGER_free);
  return serial && X509_set_serialNumber(x, serial.get()) == 1;
}

bool addExtension(X509* x, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(x, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// chooseProtocol picks by the server's order, not the client's, so a client listing "http/1.1"
// first still gets HTTP/2 when it can speak it. Matches point into the client's list, which
// OpenSSL keeps alive for the handshake. No match (or a malformed list) means no ALPN at all rather
// than a failed handshake: the connection then speaks HTTP/1.1.
int chooseProtocol(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                   unsigned int inlen, void*) {
  for (std::string_view want : {std::string_view("h2"), std::string_view("http/1.1")}) {
    for (unsigned int i = 0; i < inlen;) {
      unsigned int len = in[i];
      if (len > inlen - i - 1) return SSL_TLSEXT_ERR_NOACK;
      if (len == want.size() && std::memcmp(in + i + 1, want.data(), len) == 0) {
        *out = in + i + 1;
        *outlen = static_cast<unsigned char>(len);
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + len;
    }
  }
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

std::chrono::sys_seconds oneYearAfter(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  auto day = floor<days>(t);
  year_month_day next = year_month_day(day) + years(1);
  // 29 February has no twin in a common year; the last day of February keeps the span within a year.
  if (!next.ok()) next = next.year() / next.month() / last;
  return sys_days(next) + (t - day);
}

result<certificate> selfSigned() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto nowSeconds = floor<seconds>(now);
  auto nanos = duration_cast<nanoseconds>(now.time_since_epoch()).count();

  // EVP_EC_gen draws from OpenSSL's default generator, which is seeded from the operating system.
  std::unique_ptr<evp_pkey_st, pkeyFree> key(EVP_EC_gen("P-256"));
  if (!key) return sslFail("make certificate key");
  std::unique_ptr<x509_st, x509Free> x(X509_new());
  if (!x) return sslFail("make certificate");
  X509* c = x.get();

  X509_NAME* name = X509_get_subject_name(c);
  auto cn = reinterpret_cast<const unsigned char*>("127.0.0.1");
  bool ok = X509_set_version(c, X509_VERSION_3) == 1 && setSerial(c, nanos) &&
            X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_ASC, cn, -1, -1, 0) == 1 &&
            X509_set_issuer_name(c, name) == 1 &&
            ASN1_TIME_set(X509_getm_notBefore(c), (nowSeconds - hours(1)).time_since_epoch().count()) &&
            ASN1_TIME_set(X509_getm_notAfter(c), oneYearAfter(nowSeconds).time_since_epoch().count()) &&
            X509_set_pubkey(c, key.get()) == 1 &&
            addExtension(c, NID_basic_constraints, "critical,CA:FALSE") &&
            addExtension(c, NID_key_usage, "critical,digitalSignature") &&
            addExtension(c, NID_ext_key_usage, "serverAuth") &&
            addExtension(c, NID_subject_alt_name, "IP:127.0.0.1");
  if (!ok) return sslFail("fill in certificate");
  if (X509_sign(c, key.get(), EVP_sha256()) <= 0) return sslFail("sign certificate");
  return certificate(std::move(x), std::move(key));
}

result<ssl_ctx_st*> tlsServerContext(const certificate& cert) {
  tlsContext ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return sslFail("make tls context");
  SSL_CTX* c = ctx.get();
  // HTTP/2 forbids renegotiation and the ciphers without forward secrecy or AEAD, so TLS 1.2 is
  // limited to ephemeral-key AEAD suites; TLS 1.3's suites all qualify.
  SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  bool ok = SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(c, "ECDHE+AESGCM:ECDHE+CHACHA20") == 1 &&
            // AES-128 first: as safe as the longer key for a loopback port, and cheaper per byte.
            SSL_CTX_set_ciphersuites(c, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256") == 1 &&
            SSL_CTX_use_certificate(c, cert.x509()) == 1 && SSL_CTX_use_PrivateKey(c, cert.key()) == 1 &&
            SSL_CTX_check_private_key(c) == 1;
  if (!ok) return sslFail("configure tls context");
  SSL_CTX_set_alpn_select_cb(c, chooseProtocol, nullptr);
  return ctx.release();
}

}  // namespace vasp
