// Choosing a site's certificate by the name a client asks for (SNI).
#include "cloud/site_certs.h"

#include <openssl/ssl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "base/cert.h"
#include "cloud/domains.h"

namespace vasp {

namespace {

struct kept {
  timespec chain{}, key{};
  SSL_CTX* ctx = nullptr;
};

struct siteCerts {
  std::string folder;
  std::mutex mu;
  std::map<std::string, kept> byName;
};

siteCerts& certs() {
  static auto* c = new siteCerts;
  return *c;
}

bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// contextFor is the context presenting name's certificate, null when there is none to load.
SSL_CTX* contextFor(const std::string& name) {
  auto& c = certs();
  std::string chain = c.folder + "/" + name + ".pem", key = c.folder + "/" + name + ".key";
  struct stat cs, ks;
  if (::stat(chain.c_str(), &cs) != 0 || ::stat(key.c_str(), &ks) != 0) return nullptr;
  std::lock_guard g(c.mu);
  kept& k = c.byName[name];
  if (k.ctx && same(k.chain, cs.st_mtim) && same(k.key, ks.st_mtim)) return k.ctx;
  auto made = tlsContextFromFiles(chain, key);
  if (!made) return k.ctx;  // a half-written renewal: keep what worked until the files load
  if (k.ctx) SSL_CTX_free(k.ctx);  // connections using it hold their own reference
  k = {cs.st_mtim, ks.st_mtim, *made};
  return k.ctx;
}

int pick(SSL* s, int*, void*) {
  const char* asked = SSL_get_servername(s, TLSEXT_NAMETYPE_host_name);
  if (!asked) return SSL_TLSEXT_ERR_OK;
  std::string name = asked;
  for (auto& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  // Only a well-formed domain becomes part of a file name.
  if (!validDomain(name)) return SSL_TLSEXT_ERR_OK;
  if (SSL_CTX* ctx = contextFor(name)) SSL_set_SSL_CTX(s, ctx);
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

void plugSiteCerts(ssl_ctx_st* ctx, std::string folder) {
  certs().folder = std::move(folder);
  SSL_CTX_set_tlsext_servername_callback(ctx, pick);
}

}  // namespace vasp
