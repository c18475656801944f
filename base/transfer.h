// One place that starts libcurl for the process and hands out its transfer handles.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace vasp {

using transferHandle = std::unique_ptr<CURL, void (*)(CURL*)>;

// newTransfer gives a fresh libcurl handle, starting libcurl once for the whole process; null when
// libcurl is missing or did not start. When SSL_CERT_FILE is set, the handle trusts the certificate
// authorities in that file instead of the system's.
transferHandle newTransfer();

}  // namespace vasp
