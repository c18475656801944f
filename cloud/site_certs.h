// Certificates of sites: a TLS handshake that names a host for which a certificate is kept gets that
// certificate instead of the service's own.
#pragma once

#include <string>

struct ssl_ctx_st;

namespace vasp {

// plugSiteCerts makes ctx (the port's server context) answer a handshake naming HOST with the chain
// folder/HOST.pem and key folder/HOST.key when both exist and load; any other handshake keeps ctx's
// own certificate. Files are read again when they change, so a renewed certificate needs no restart.
void plugSiteCerts(ssl_ctx_st* ctx, std::string folder);

}  // namespace vasp
