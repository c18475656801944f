// The houses and the cloud link as the sidecar runs them: where the cloud is, which token this machine
// signed in with, and how a local place reaches a place named by address.
#pragma once

#include <string>
#include <string_view>

#include "base/http.h"

namespace vasp {

// plugCloud sets the cloud link (the cloud's origin, the machine token, the desktop's trash) and what
// local places ask of it (who is signed in, the token, whether a folder is on the cloud, addresses),
// then plugs the houses and the bridges in. Call once at start-up, after startKeepers and before the
// port opens.
void plugCloud();

// keepHouses opens a house for every shelf folder once this machine has signed in, in the background.
// Call after plugCloud.
void keepHouses();

// callerToken is the bearer token r carries. A program of this machine that is not a page (the
// command-line client, an agent's curl) sends none and acts as the machine's signed-in user: it gets
// the machine token. A page without a token is signed out and gets none.
std::string callerToken(const request& r);

// knockAddress serves the place address names, with the tree path rest: from a house of this machine
// when it holds that place, else from the cloud through the proxy with the caller's token, else 404
// "no such address". This cannot fail.
void knockAddress(response& w, request& r, std::string_view address, std::string_view rest);

}  // namespace vasp
