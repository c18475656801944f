// Every outgoing transfer starts here, so that they all share libcurl's start and its trust settings.
#include "base/transfer.h"

#include <cstdlib>

namespace vasp {

transferHandle newTransfer() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  transferHandle c(ready ? curl_easy_init() : nullptr, curl_easy_cleanup);
  // SSL_CERT_FILE names the certificate authorities to trust instead of the system's, as it does for
  // OpenSSL's own tools: a private cloud or download server, or a test's own server.
  if (const char* authorities = std::getenv("SSL_CERT_FILE"); c && authorities && *authorities)
    curl_easy_setopt(c.get(), CURLOPT_CAINFO, authorities);
  return c;
}

}  // namespace vasp
