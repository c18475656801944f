// Whole downloads over the one outgoing HTTP transport: release archives, their signatures, git.
#pragma once

#include <string>

#include "base/error.h"

namespace vasp {

// fetched GETs url with no time limit, following redirects, and returns the whole body. An answer
// other than 200 is an error whose text is its status ("404 Not Found"); a transfer cut short (fewer
// bytes than announced, or a broken connection) is an error too, never a short body.
result<std::string> fetched(const std::string& url);

}  // namespace vasp
