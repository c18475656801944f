// The machine token: the signed-in user's bearer token for the cloud, one per process.
#pragma once

#include <chrono>
#include <string>

#include "base/http.h"

namespace vasp {

// tokenFromRequest is the bearer token of the Authorization header ("" when there is none).
std::string tokenFromRequest(const request& r);

// signedIn keeps token as the machine's token; an empty token changes nothing. The first non-empty
// token of the process raises the signed-in signal.
void signedIn(const std::string& token);

// machineToken is the token kept last, "" before anyone signed in.
std::string machineToken();

// waitSignedIn blocks until the signed-in signal is raised, or limit passes; true when it was raised.
bool waitSignedIn(std::chrono::milliseconds limit);

}  // namespace vasp
