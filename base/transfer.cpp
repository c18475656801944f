#include "base/transfer.h"

namespace vasp {

transferHandle newTransfer() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return transferHandle(ready ? curl_easy_init() : nullptr, curl_easy_cleanup);
}

}  // namespace vasp
