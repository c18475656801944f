// One request to the cloud through the process's libcurl, trusting the cloud's own certificate when
// one is configured. Every request of the cloud link goes out here.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/http.h"
#include "store/hooks.h"

namespace vasp {

// cloudAsk sends method to url with body (sent for every method but GET and HEAD, and for those too
// when not empty), "Authorization" set to token when it is not empty, and every field of head. The
// whole exchange may take at most limit; at most most bytes of the answer are read, and a longer answer
// fails. Status 0 when the request could not be made or failed. A token or a
// header holding a line break is never sent: the request is not made. This takes no locks.
cloudReply cloudAsk(std::string_view method, const std::string& url, std::string_view body,
                    const std::string& token, const headers& head, std::chrono::milliseconds limit, size_t most);

}  // namespace vasp
