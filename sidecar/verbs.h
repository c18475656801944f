// One-word verbs (POST /<verb>): what a page or the command-line client asks of the machine that a
// browser page cannot do itself (pick a folder, show a file, start an agent, open an outside page).
#pragma once

#include <string>

#include "base/error.h"
#include "base/http.h"

namespace vasp {

// machineVerb answers POST /<verb>. Cross-site callers are refused with 403 "not yours", bodies over
// 4,096 bytes with 400 "bad request", unknown verbs with 404 "no such path". This cannot fail.
void machineVerb(response& w, request& r);

}  // namespace vasp
