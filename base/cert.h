// The local port's TLS identity: a self-signed certificate for 127.0.0.1 made fresh in memory at each
// start, and the server-side TLS context built on it (TLS 1.2 and up, ALPN "h2" before "http/1.1").
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

struct x509_st;
struct evp_pkey_st;
struct ssl_ctx_st;

namespace vasp {

// Deleters for the OpenSSL handles below, so this header needs no OpenSSL headers.
struct x509Free { void operator()(x509_st* p) const; };
struct pkeyFree { void operator()(evp_pkey_st* p) const; };
struct sslCtxFree { void operator()(ssl_ctx_st* p) const; };

// certificate owns an X.509 certificate and its private key. It is never written to disk.
class certificate {
 public:
  certificate(std::unique_ptr<x509_st, x509Free> cert, std::unique_ptr<evp_pkey_st, pkeyFree> key)
      : cert_(std::move(cert)), key_(std::move(key)) {}
  certificate(certificate&&) noexcept = default;
  certificate& operator=(certificate&&) noexcept = default;

  // Borrowed handles, valid while the certificate lives; callers that keep them take their own reference.
  x509_st* x509() const { return cert_.get(); }
  evp_pkey_st* key() const { return key_.get(); }

 private:
  std::unique_ptr<x509_st, x509Free> cert_;
  std::unique_ptr<evp_pkey_st, pkeyFree> key_;
};

// oneYearAfter is the same date and time of day a calendar year later (UTC); 29 February becomes
// 28 February. This cannot fail.
std::chrono::sys_seconds oneYearAfter(std::chrono::sys_seconds t);

// selfSigned makes a new P-256 key and a certificate for 127.0.0.1 signed with it: serial number the
// current time in nanoseconds, valid from an hour ago until the same moment next year, a server
// certificate only (not a certificate authority). Fails only when OpenSSL does.
result<certificate> selfSigned();

// selfSignedFor is selfSigned naming hosts instead (IP addresses and DNS names alike), the first as
// the common name. A server that keeps its certificate uses it; an empty list names 127.0.0.1.
result<certificate> selfSignedFor(const std::vector<std::string>& hosts);

// pemOf writes the certificate, or its private key, as PEM text.
result<std::string> pemOf(const certificate& cert, bool key = false);

// keptCertificate is the certificate kept in the PEM files certPath (the certificate, mode 0644, the
// file its users trust) and keyPath (its key, mode 0600), made with selfSignedFor(hosts) and written
// there when either is missing or unreadable, they do not match, or the certificate expires within a
// day or names other hosts. So a server's own certificate stays the same across restarts and its
// users trust it once. Fails when it can be neither read nor written.
result<certificate> keptCertificate(const std::string& certPath, const std::string& keyPath,
                                    const std::vector<std::string>& hosts);

// tlsContextFromFiles builds a server context as tlsServerContext does, presenting the PEM
// certificate chain in chainFile with the private key in keyFile. The caller owns the reference.
result<ssl_ctx_st*> tlsContextFromFiles(const std::string& chainFile, const std::string& keyFile);

// tlsServerContext builds a server context presenting `cert`: TLS 1.2 minimum, no renegotiation, and
// ALPN choosing "h2", else "http/1.1", else nothing (a client offering neither still connects and
// speaks HTTP/1.1). The context holds its own references to the certificate and key, so `cert` may
// go away afterwards. Fails when OpenSSL refuses the certificate or key.
// The caller owns the one reference returned: pass it straight to `boost::asio::ssl::context(ctx)`,
// which takes it over, or hold it in a tlsContext until then.
result<ssl_ctx_st*> tlsServerContext(const certificate& cert);

// tlsContext holds a context's reference until it is released to its final owner.
using tlsContext = std::unique_ptr<ssl_ctx_st, sslCtxFree>;

}  // namespace vasp
