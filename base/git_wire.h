// Pieces of what git's smart HTTP clients send that the server reads itself: Basic credentials, and
// the update commands at the start of a push.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vasp {

// basicCredentials splits the value of an Authorization header carrying Basic credentials into user
// and password (at the first ":" of the decoded text); false when it carries none or is malformed.
bool basicCredentials(std::string_view header, std::string& user, std::string& password);

// pushCommands reads the update commands at the start of a receive-pack body: one pkt-line
// "OLD NEW REF" each (capabilities after a NUL on the first), up to the flush packet, into wanted
// (REF to NEW). It returns false while the commands may go on past the bytes given, true once they
// are complete, or once the bytes are not pkt-lines at all. This cannot fail.
bool pushCommands(std::string_view body, std::map<std::string, std::string>& wanted);

}  // namespace vasp
