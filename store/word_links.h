// Word links: a link may carry a folder word readably (a key segment A.B, B the word in unpadded
// URL-safe Base64); the server only ever keeps the word's digest in an address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vasp {

// readKey turns A.B into A + "~" + the unpadded URL-safe Base64 of the SHA-256 of the decoded word B;
// none when there is no "." or B does not decode.
std::optional<std::string> readKey(std::string_view key);

// shownOnly rewrites through readKey the access-key segment of a place URL (the one after
// "/api/explore/", or after the "/file/" of "/api/repo/ID/file/" and "/api/users/NAME/file/") when it
// has the form WORD.WORD (letters, digits, "_" and "-" on both sides of one "."), in the path of url
// and in its `src` query parameter. It gives the new URL when anything changed, none otherwise.
std::optional<std::string> shownOnly(std::string_view url);

}  // namespace vasp
