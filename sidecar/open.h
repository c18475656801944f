// The open verb: turning a place address into the URL (or card) the client opens it by.
#pragma once

#include <string>

#include "base/http.h"
#include "store/place.h"

namespace vasp {

// openVerb answers POST /open whose trimmed body is text (its first line the address): a place held on
// this machine answers itself, anything else is asked of the cloud with the body as it came. This
// cannot fail.
void openVerb(response& w, request& r, const std::string& text);

// answerOpen answers with the URL p is opened by with access key key (made absolute on this server
// for a folder of this machine), or, to a caller that wants JSON, the place's card with who is here
// and that `url`.
void answerOpen(response& w, request& r, place& p, std::string_view key);

}  // namespace vasp
