// Makes the local port's certificate in memory and the TLS server context that presents it.
// Browsers reach the port as https://127.0.0.1:<port>, so the certificate names that address and nothing else.
#include "base/cert.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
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

result<certificate> selfSigned() { return selfSignedFor({"127.0.0.1"}); }

namespace {

// isAddress tells an IP address (v4 or v6) from a DNS name.
bool isAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

result<certificate> selfSignedFor(const std::vector<std::string>& given) {
  using namespace std::chrono;
  std::vector<std::string> hosts = given.empty() ? std::vector<std::string>{"127.0.0.1"} : given;
  auto now = system_clock::now();
  auto nowSeconds = floor<seconds>(now);
  auto nanos = duration_cast<nanoseconds>(now.time_since_epoch()).count();

  // EVP_EC_gen draws from OpenSSL's default generator, which is seeded from the operating system.
  std::unique_ptr<evp_pkey_st, pkeyFree> key(EVP_EC_gen("P-256"));
  if (!key) return sslFail("make certificate key");
  std::unique_ptr<x509_st, x509Free> x(X509_new());
  if (!x) return sslFail("make certificate");
  X509* c = x.get();

  std::string alt;
  for (auto& h : hosts) {
    if (h.empty() || h.find_first_of(",\n") != std::string::npos) return fail("bad host name \"" + h + "\"");
    alt += (alt.empty() ? "" : ",") + std::string(isAddress(h) ? "IP:" : "DNS:") + h;
  }
  X509_NAME* name = X509_get_subject_name(c);
  auto cn = reinterpret_cast<const unsigned char*>(hosts.front().c_str());
  bool ok = X509_set_version(c, X509_VERSION_3) == 1 && setSerial(c, nanos) &&
            X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_ASC, cn, -1, -1, 0) == 1 &&
            X509_set_issuer_name(c, name) == 1 &&
            ASN1_TIME_set(X509_getm_notBefore(c), (nowSeconds - hours(1)).time_since_epoch().count()) &&
            ASN1_TIME_set(X509_getm_notAfter(c), oneYearAfter(nowSeconds).time_since_epoch().count()) &&
            X509_set_pubkey(c, key.get()) == 1 &&
            addExtension(c, NID_basic_constraints, "critical,CA:FALSE") &&
            addExtension(c, NID_key_usage, "critical,digitalSignature") &&
            addExtension(c, NID_ext_key_usage, "serverAuth") &&
            addExtension(c, NID_subject_alt_name, alt.c_str());
  if (!ok) return sslFail("fill in certificate");
  if (X509_sign(c, key.get(), EVP_sha256()) <= 0) return sslFail("sign certificate");
  return certificate(std::move(x), std::move(key));
}

result<std::string> pemOf(const certificate& cert, bool key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
  if (!b || (key ? PEM_write_bio_PrivateKey(b.get(), cert.key(), nullptr, nullptr, 0, nullptr, nullptr)
                 : PEM_write_bio_X509(b.get(), cert.x509())) != 1)
    return sslFail("write certificate");
  char* data = nullptr;
  long n = BIO_get_mem_data(b.get(), &data);
  return std::string(data, size_t(n));
}

namespace {

// readPem reads a certificate and its key from PEM text; none when either is missing.
std::optional<certificate> readPem(const std::string& text) {
  std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new_mem_buf(text.data(), int(text.size())), BIO_free);
  if (!b) return std::nullopt;
  std::unique_ptr<x509_st, x509Free> x(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<evp_pkey_st, pkeyFree> k(x ? PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  if (!x || !k || X509_check_private_key(x.get(), k.get()) != 1) return std::nullopt;
  return certificate(std::move(x), std::move(k));
}

// namesOf is the certificate's alternative names as "IP:..." and "DNS:..." texts.
std::set<std::string> namesOf(X509* x) {
  std::set<std::string> out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); i++) {
    GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g->type == GEN_DNS) {
      out.insert("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                                      size_t(ASN1_STRING_length(g->d.dNSName))));
    } else if (g->type == GEN_IPADD) {
      int len = ASN1_STRING_length(g->d.iPAddress);
      char text[INET6_ADDRSTRLEN] = "";
      if ((len == 4 || len == 16) &&
          inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(g->d.iPAddress), text, sizeof text))
        out.insert("IP:" + std::string(text));
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

// fresh tells a kept certificate that still serves: it names exactly the hosts and lives another day.
bool fresh(const certificate& c, const std::vector<std::string>& hosts) {
  std::set<std::string> want;
  for (auto& h : hosts) {
    // Addresses compare in their one written form ("::1", not "0:0::1").
    unsigned char buf[16];
    char text[INET6_ADDRSTRLEN] = "";
    bool v4 = inet_pton(AF_INET, h.c_str(), buf) == 1;
    if (v4 || inet_pton(AF_INET6, h.c_str(), buf) == 1) {
      inet_ntop(v4 ? AF_INET : AF_INET6, buf, text, sizeof text);
      want.insert("IP:" + std::string(text));
    } else {
      want.insert("DNS:" + h);
    }
  }
  time_t soon = time(nullptr) + 24 * 3600;
  return namesOf(c.x509()) == want && X509_cmp_time(X509_get0_notAfter(c.x509()), &soon) > 0;
}

}  // namespace

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// keep writes text as the file at path with mode, through a new file renamed over the old one.
result<> keep(const std::string& path, const std::string& text, mode_t mode) {
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail("keep certificate: " + path + ": " + std::strerror(errno));
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail("keep certificate: " + path + ": " + std::strerror(e));
  }
  return {};
}

}  // namespace

result<certificate> keptCertificate(const std::string& certPath, const std::string& keyPath,
                                    const std::vector<std::string>& given) {
  std::vector<std::string> hosts = given.empty() ? std::vector<std::string>{"127.0.0.1"} : given;
  if (auto kept = readPem(slurp(certPath) + slurp(keyPath)); kept && fresh(*kept, hosts)) return std::move(*kept);
  auto made = selfSignedFor(hosts);
  if (!made) return fail(made.error());
  auto cert = pemOf(*made), key = pemOf(*made, true);
  if (!cert || !key) return fail(!cert ? cert.error() : key.error());
  // The key first, readable by its owner alone: a certificate never stands without its key.
  if (auto k = keep(keyPath, *key, 0600); !k) return fail(k.error());
  if (auto c = keep(certPath, *cert, 0644); !c) return fail(c.error());
  return std::move(*made);
}

namespace {

// serverContext is a context with the settings every listener shares and no certificate yet.
result<tlsContext> serverContext() {
  tlsContext ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return sslFail("make tls context");
  SSL_CTX* c = ctx.get();
  // HTTP/2 forbids renegotiation and the ciphers without forward secrecy or AEAD, so TLS 1.2 is
  // limited to ephemeral-key AEAD suites; TLS 1.3's suites all qualify.
  SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  bool ok = SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(c, "ECDHE+AESGCM:ECDHE+CHACHA20") == 1 &&
            // AES-128 first: as safe as the longer key for a loopback port, and cheaper per byte.
            SSL_CTX_set_ciphersuites(c, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256") == 1;
  if (!ok) return sslFail("configure tls context");
  SSL_CTX_set_alpn_select_cb(c, chooseProtocol, nullptr);
  return ctx;
}

}  // namespace

result<ssl_ctx_st*> tlsServerContext(const certificate& cert) {
  auto ctx = serverContext();
  if (!ctx) return fail(ctx.error());
  SSL_CTX* c = ctx->get();
  if (SSL_CTX_use_certificate(c, cert.x509()) != 1 || SSL_CTX_use_PrivateKey(c, cert.key()) != 1 ||
      SSL_CTX_check_private_key(c) != 1)
    return sslFail("configure tls context");
  return ctx->release();
}

result<ssl_ctx_st*> tlsContextFromFiles(const std::string& chainFile, const std::string& keyFile) {
  auto ctx = serverContext();
  if (!ctx) return fail(ctx.error());
  SSL_CTX* c = ctx->get();
  if (SSL_CTX_use_certificate_chain_file(c, chainFile.c_str()) != 1)
    return sslFail("read certificate " + chainFile);
  if (SSL_CTX_use_PrivateKey_file(c, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(c) != 1)
    return sslFail("read key " + keyFile);
  return ctx->release();
}

}  // namespace vasp
