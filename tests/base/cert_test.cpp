// Tests for the local port's certificate and TLS context, checked field by field and through real
// in-memory handshakes.
#include "base/cert.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vasp;
using namespace std::chrono;

namespace {

// at builds a UTC time from calendar fields, so at(2024, 2, 29, 23, 59, 59) is the last second of
// that leap day.
sys_seconds at(int y, unsigned m, unsigned d, int h, int min, int s) {
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + std::chrono::seconds(s);
}

// asTime reads a certificate time as UTC seconds. timegm is used rather than mktime so the local
// zone cannot shift it. A failed conversion is flagged by EXPECT but still returns a value.
sys_seconds asTime(const ASN1_TIME* t) {
  struct tm tm {};
  EXPECT_EQ(ASN1_TIME_to_tm(t, &tm), 1);
  return sys_seconds(std::chrono::seconds(timegm(&tm)));
}

// nanosNow is the wall clock in nanoseconds since the epoch, the unit the serial check compares
// against.
std::int64_t nanosNow() { return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count(); }

// freer turns a C free function into a deleter type, so unique_ptr frees SSL and SSL_CTX objects
// on every return path of handshake, early failures included.
template <class T, void (*F)(T*)>
struct freer {
  void operator()(T* p) const { F(p); }
};
using sslPtr = std::unique_ptr<SSL, freer<SSL, SSL_free>>;
using sslCtxPtr = std::unique_ptr<SSL_CTX, freer<SSL_CTX, SSL_CTX_free>>;

// mustMake turns a failed selfSigned into an exception carrying its error text, so callers get a
// plain certificate back.
certificate mustMake() {
  auto c = selfSigned();
  if (!c) throw std::runtime_error(c.error().text());  // fails the test that asked
  return std::move(*c);
}

// outcome is what the client saw after a handshake; a default outcome, with ok false and empty
// fields, stands for any failure.
struct outcome {
  bool ok = false;
  std::string alpn;
  int version = 0;
  std::string cipher;
};

// handshake runs a client and a server SSL against each other over a BIO pair until both finish or
// either fails. The client trusts only `trusted` and checks the server's name against `ip` or `host`.
outcome handshake(SSL_CTX* server, const certificate& trusted, const std::vector<std::string>& offer,
                  const char* ip = "127.0.0.1", const char* host = nullptr, int clientMaxVersion = 0) {
  // The client context trusts only the given certificate and verifies the peer, so an unknown
  // certificate or a wrong name makes the handshake fail rather than pass.
  sslCtxPtr cctx(SSL_CTX_new(TLS_client_method()));
  X509_STORE_add_cert(SSL_CTX_get_cert_store(cctx.get()), trusted.x509());
  SSL_CTX_set_verify(cctx.get(), SSL_VERIFY_PEER, nullptr);
  // Zero leaves OpenSSL's default maximum; a value such as TLS1_2_VERSION caps what the client
  // offers.
  if (clientMaxVersion) SSL_CTX_set_max_proto_version(cctx.get(), clientMaxVersion);
  sslPtr cli(SSL_new(cctx.get())), srv(SSL_new(server));
  X509_VERIFY_PARAM* param = SSL_get0_param(cli.get());
  if (ip) X509_VERIFY_PARAM_set1_ip_asc(param, ip);
  if (host) X509_VERIFY_PARAM_set1_host(param, host, 0);
  std::string wire;
  // The ALPN wire format prefixes each name with a length byte: {"h2", "http/1.1"} becomes
  // "\x02h2\x08http/1.1", 12 bytes.
  for (auto& p : offer) wire += char(p.size()) + p;
  // An empty offer sends no ALPN extension, which is how the no-protocol case is exercised.
  if (!offer.empty()) {
    EXPECT_EQ(SSL_set_alpn_protos(cli.get(), reinterpret_cast<const unsigned char*>(wire.data()), wire.size()), 0);
  }

  BIO *cb = nullptr, *sb = nullptr;
  // A BIO pair joins the two ends in memory with default buffer sizes, so no socket or thread is
  // needed. Each SSL takes its own end for both reading and writing.
  EXPECT_EQ(BIO_new_bio_pair(&cb, 0, &sb, 0), 1);
  SSL_set_bio(cli.get(), cb, cb);
  SSL_set_bio(srv.get(), sb, sb);
  // Fixing each side's role lets SSL_do_handshake drive both without separate connect or accept
  // calls.
  SSL_set_connect_state(cli.get());
  SSL_set_accept_state(srv.get());

  bool cliDone = false, srvDone = false;
  // Each round steps the client, then the server. WANT_READ and WANT_WRITE only mean the other
  // side must move first. Fifty rounds is far more than a handshake needs, so the cap only stops a
  // stuck exchange from looping forever.
  for (int round = 0; round < 50 && !(cliDone && srvDone); ++round) {
    for (auto [s, done] : {std::pair{cli.get(), &cliDone}, std::pair{srv.get(), &srvDone}}) {
      if (*done) continue;
      int r = SSL_do_handshake(s);
      if (r == 1) {
        *done = true;
        continue;
      }
      int e = SSL_get_error(s, r);
      // Any other error, such as a verification failure, ends the run with a failed outcome.
      // ERR_clear_error empties the thread's error queue so the error cannot leak into later
      // cases.
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return {};
      }
    }
  }
  outcome o;
  // If the round cap runs out before both sides finish, ok stays false.
  o.ok = cliDone && srvDone;
  const unsigned char* sel = nullptr;
  unsigned int len = 0;
  // When no protocol is agreed, sel stays null and alpn stays empty, which the tests read as no
  // protocol.
  SSL_get0_alpn_selected(cli.get(), &sel, &len);
  if (sel) o.alpn.assign(reinterpret_cast<const char*>(sel), len);
  o.version = SSL_version(cli.get());
  o.cipher = SSL_get_cipher_name(cli.get());
  return o;
}

}  // namespace

// Each case adds one calendar year and keeps the time of day. 29 February 2024 becomes 28 February
// 2025, which has no leap day, while 28 February 2023 maps to 28 February 2024.
TEST(certOneYearAfter, keepsDateAndTimeAndEndsLeapDayInFebruary) {
  struct { sys_seconds in, want; } cases[] = {
      {at(2023, 3, 10, 12, 34, 56), at(2024, 3, 10, 12, 34, 56)},
      {at(2024, 2, 29, 23, 59, 59), at(2025, 2, 28, 23, 59, 59)},
      {at(2023, 2, 28, 0, 0, 0), at(2024, 2, 28, 0, 0, 0)},
      {at(2024, 12, 31, 23, 59, 59), at(2025, 12, 31, 23, 59, 59)},
      {at(2027, 3, 1, 1, 2, 3), at(2028, 3, 1, 1, 2, 3)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in.time_since_epoch().count());
    EXPECT_EQ(oneYearAfter(c.in), c.want);
  }
}

TEST(selfSigned, namesOnlyTheLoopbackAddressAndServesOnly) {
  certificate c = mustMake();
  X509* x = c.x509();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(X509_get_version(x), X509_VERSION_3);

  char cn[64] = {};
  EXPECT_EQ(X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn), 9);
  EXPECT_STREQ(cn, "127.0.0.1");
  // Subject equal to issuer marks the certificate as self-issued.
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);

  // Having no DNS name here is why a client checking for "localhost" later refuses the
  // certificate.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);  // one IP address, no DNS names
  const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, 0);
  EXPECT_EQ(n->type, GEN_IPADD);
  if (n->type == GEN_IPADD) {
    std::string ip(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.iPAddress)), ASN1_STRING_length(n->d.iPAddress));
    // An IPv4 SAN is stored as 4 raw bytes in network order, here 127.0.0.1.
    EXPECT_EQ(ip, std::string("\x7f\x00\x00\x01", 4));
  }
  GENERAL_NAMES_free(names);

  // Key usage is digital signature alone and marked critical; extended key usage is server
  // authentication alone.
  EXPECT_EQ(X509_get_key_usage(x), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(x, X509_get_ext_by_NID(x, NID_key_usage, -1))), 1);
  EXPECT_EQ(X509_get_extended_key_usage(x), static_cast<uint32_t>(XKU_SSL_SERVER));
  // Basic constraints are present but lack the CA flag, and X509_check_ca returning 0 confirms the
  // certificate cannot sign others.
  EXPECT_TRUE(X509_get_extension_flags(x) & EXFLAG_BCONS);
  EXPECT_FALSE(X509_get_extension_flags(x) & EXFLAG_CA);
  EXPECT_EQ(X509_check_ca(x), 0);
  EXPECT_EQ(X509_check_purpose(x, X509_PURPOSE_SSL_SERVER, 0), 1);
}

TEST(selfSigned, isSignedWithItsOwnP256KeyUsingSha256) {
  certificate c = mustMake();
  EVP_PKEY* key = c.key();
  ASSERT_NE(key, nullptr);
  // The key must be an EC key on the P-256 curve, which OpenSSL names prime256v1.
  EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
  char group[64] = {};
  EXPECT_EQ(EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr), 1);
  EXPECT_STREQ(group, "prime256v1");
  // The key must pair with the certificate, the signature must be ECDSA with SHA-256, and the
  // certificate must verify under its own public key.
  EXPECT_EQ(X509_check_private_key(c.x509(), key), 1);
  EXPECT_EQ(X509_get_signature_nid(c.x509()), NID_ecdsa_with_SHA256);
  EXPECT_EQ(X509_verify(c.x509(), X509_get0_pubkey(c.x509())), 1);
}

TEST(selfSigned, serialAndValidityFollowTheClock) {
  // The nanosecond readings bracket the serial, and the floored second readings bracket the
  // validity times, which are whole seconds.
  auto beforeNanos = nanosNow();
  auto before = floor<std::chrono::seconds>(system_clock::now());
  certificate c = mustMake();
  auto after = floor<std::chrono::seconds>(system_clock::now());
  auto afterNanos = nanosNow();

  int64_t serial = 0;
  ASSERT_EQ(ASN1_INTEGER_get_int64(&serial, X509_get0_serialNumber(c.x509())), 1);
  EXPECT_GE(serial, beforeNanos);
  EXPECT_LE(serial, afterNanos);

  auto from = asTime(X509_get0_notBefore(c.x509()));
  // notBefore must lie one hour before the moment of creation, within the bracketing seconds.
  EXPECT_GE(from, before - hours(1));
  EXPECT_LE(from, after - hours(1));
  auto until = asTime(X509_get0_notAfter(c.x509()));
  // notAfter must be one year after creation, as oneYearAfter computes it.
  EXPECT_GE(until, oneYearAfter(before));
  EXPECT_LE(until, oneYearAfter(after));
}

// Two calls must differ in both key and serial; EVP_PKEY_eq returns 1 only for equal keys.
TEST(selfSigned, eachCallMakesANewKeyAndSerial) {
  certificate a = mustMake(), b = mustMake();
  EXPECT_NE(EVP_PKEY_eq(a.key(), b.key()), 1);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.x509()), X509_get0_serialNumber(b.x509())), 0);
}

// The server's preference decides: h2 wins whichever order the client lists it in.
TEST(tlsServerContext, negotiatesApplicationProtocolByServerOrder) {
  certificate cert = mustMake();
  auto made = tlsServerContext(cert);
  ASSERT_TRUE(made) << made.error().text();
  tlsContext ctx(*made);
  // The last two rows show that an offer with nothing in common still completes the handshake,
  // with an empty protocol.
  struct { std::vector<std::string> offer; std::string want; } cases[] = {
      {{"h2", "http/1.1"}, "h2"},
      {{"http/1.1", "h2"}, "h2"},
      {{"http/1.1"}, "http/1.1"},
      {{}, ""},
      {{"spdy/3", "x"}, ""},  // nothing in common: no protocol, but still connected
  };
  for (auto& c : cases) {
    // Each case is labelled by the client's first protocol, or "no offer".
    SCOPED_TRACE(c.offer.empty() ? "no offer" : c.offer.front());
    auto o = handshake(ctx.get(), cert, c.offer);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.alpn, c.want);
  }
}

TEST(tlsServerContext, isTrustedFor127001ButNotLocalhostAndOutlivesTheCertificate) {
  // The certificate lives on the heap so it can be destroyed before the handshakes run.
  auto cert = std::make_unique<certificate>(mustMake());
  auto made = tlsServerContext(*cert);
  ASSERT_TRUE(made) << made.error().text();
  tlsContext ctx(*made);
  // trusted holds a duplicate of the X509 with no key, so it stays valid after the original is
  // destroyed and gives the client only what it needs to trust.
  certificate trusted(std::unique_ptr<x509_st, x509Free>(X509_dup(cert->x509())), nullptr);
  cert.reset();  // the context keeps its own references

  EXPECT_TRUE(handshake(ctx.get(), trusted, {"h2"}).ok);
  // With no IP and host "localhost", verification fails because the certificate names only the IP
  // address.
  EXPECT_FALSE(handshake(ctx.get(), trusted, {"h2"}, nullptr, "localhost").ok);
  auto other = mustMake();  // a client trusting some other certificate refuses this one
  EXPECT_FALSE(handshake(ctx.get(), other, {"h2"}).ok);
}

TEST(tlsServerContext, speaksTls12WithEphemeralAeadSuitesAndAlpn) {
  certificate cert = mustMake();
  auto made = tlsServerContext(cert);
  ASSERT_TRUE(made) << made.error().text();
  tlsContext ctx(*made);
  // Capping the client at TLS 1.2 makes the cipher name show its key exchange, since TLS 1.3 suite
  // names omit it. The server must still pick h2 from the reversed offer.
  auto o = handshake(ctx.get(), cert, {"http/1.1", "h2"}, "127.0.0.1", nullptr, TLS1_2_VERSION);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.version, TLS1_2_VERSION);
  EXPECT_EQ(o.alpn, "h2");
  // ECDHE-ECDSA means an ephemeral key exchange authenticated by the certificate's EC key; GCM or
  // CHACHA20 means an AEAD cipher.
  EXPECT_TRUE(o.cipher.starts_with("ECDHE-ECDSA-")) << o.cipher;
  EXPECT_TRUE(o.cipher.find("GCM") != std::string::npos || o.cipher.find("CHACHA20") != std::string::npos) << o.cipher;
}

namespace {

// fileText reads a whole file as raw bytes; an unreadable path gives an empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(keptCertificate, staysTheSameUntilItsHostsChangeAndKeepsTheKeyPrivate) {
  // mkdtemp replaces the XXXXXX in place, so tmpl must be a writable array; the result names a
  // freshly made folder.
  char tmpl[] = "/tmp/certXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  // The first call writes the certificate and key files for three hosts.
  auto first = keptCertificate(cert, key, {"127.0.0.1", "localhost", "cloud.example"});
  ASSERT_TRUE(first) << first.error().text();
  std::string pem = fileText(cert);
  EXPECT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_EQ(pem.find("PRIVATE KEY"), std::string::npos) << "the file its users trust holds no key";
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  // The key file must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second call with the same hosts must load the kept pair and leave the certificate file byte
  // for byte as it was.
  auto again = keptCertificate(cert, key, {"127.0.0.1", "localhost", "cloud.example"});
  ASSERT_TRUE(again);
  EXPECT_EQ(X509_cmp(first->x509(), again->x509()), 0) << "a restart presents the same certificate";
  EXPECT_EQ(fileText(cert), pem);

  // Changing one host must replace the certificate file.
  ASSERT_TRUE(keptCertificate(cert, key, {"127.0.0.1", "localhost", "other.example"}));
  EXPECT_NE(fileText(cert), pem) << "a new domain makes a new certificate";
  // Overwriting the key with junk must make the next call regenerate it instead of failing, and
  // the result must still build a working TLS context.
  std::ofstream(key) << "garbage";
  auto remade = keptCertificate(cert, key, {"127.0.0.1"});
  ASSERT_TRUE(remade);
  EXPECT_NE(fileText(key), "garbage");
  auto ctx = tlsServerContext(*remade);
  ASSERT_TRUE(ctx);
  // tlsServerContext hands back a raw SSL_CTX pointer, so the caller frees it here.
  SSL_CTX_free(*ctx);
  std::filesystem::remove_all(dir);
}
