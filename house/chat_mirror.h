// Chats of a local checkout live on the cloud; this machine keeps a copy of what passed through it so
// that they can still be read while the cloud cannot be asked.
#pragma once

#include <string>
#include <string_view>

#include "base/http.h"

namespace vasp {

// keepChat mirrors into the local chats what the cloud answered to a request for path (".vasp/chats/ID"
// or ".vasp/chats/ID/FILE", in a house behind the folder's name): a GET answered 200 keeps the answer
// as that file, a PUT answered 2xx keeps the request body (a chat.json body merged into the kept one),
// a DELETE answered 2xx removes the file or the chat. Anything else, and the bare list, keep nothing.
// Failures are ignored: the mirror is only a copy.
void keepChat(const std::string& root, std::string_view method, std::string_view path, int status,
              std::string_view sent, std::string_view answer);

// relayChat forwards a request for a chat path of the folder root to its cloud copy, answers with what
// the cloud said and mirrors it (keepChat). It returns the cloud's status, or 0 with nothing written
// when the cloud could not be asked.
int relayChat(response& w, request& r, const std::string& root, std::string_view path);

}  // namespace vasp
