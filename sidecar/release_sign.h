// Release signatures: which version is newer, the update key, and whether an archive is signed by it.
// A release is trusted only when Ed25519 signs its announced version together with the SHA-512 digest
// of the whole archive, so a signature can be neither moved to another archive nor to another version.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vasp {

// ownVersion is this program's version, major.minor.patch.
inline constexpr std::string_view ownVersion = "0.2.15";

// newer reads three decimal numbers separated by dots from the start of each text (what follows the
// third is ignored) and is true only when candidate yields all three and is greater than current,
// number by number. A current that is not a version counts as 0.0.0. This cannot fail.
bool newer(std::string_view candidate, std::string_view current);

// readUpdateKey reads an Ed25519 public key from the PEM file at path and returns its 32 raw bytes.
// Fails when the file cannot be read or holds no Ed25519 public key.
result<std::string> readUpdateKey(const std::string& path);

// signedBy is true when signature is a valid Ed25519 signature, under the 32-byte key, of version, a
// line feed and the 64 raw bytes of the SHA-512 digest of archive. Anything malformed is false.
bool signedBy(std::string_view key, std::string_view version, std::string_view archive, std::string_view signature);

// fromBase64 decodes standard base64 (with padding). Decoding stops at the first fault and gives what
// was decoded before it, which then fails any signature check. This cannot fail.
std::string fromBase64(std::string_view text);

// sha256Hex is the SHA-256 digest of bytes as 64 lower-case hexadecimal characters. This cannot fail.
std::string sha256Hex(std::string_view bytes);

}  // namespace vasp
