// Reading Basic credentials and a push's update commands.
#include "base/git_wire.h"

#include <openssl/evp.h>

namespace vasp {

namespace {

// Gives a hex digit's value, or -1; OR-ing 32 lowercases letters, so 'B' becomes 'b' and gives 11.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(c | 32);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

bool basicCredentials(std::string_view header, std::string& user, std::string& password) {
  if (!header.starts_with("Basic ")) return false;
  std::string_view b64 = header.substr(6);
  while (!b64.empty() && b64.front() == ' ') b64.remove_prefix(1);
  while (!b64.empty() && b64.back() == ' ') b64.remove_suffix(1);
  // The value must be whole base64 quads, so a length not a multiple of 4 is refused; 4096 caps
  // the decoding.
  if (b64.empty() || b64.size() > 4096 || b64.size() % 4 != 0) return false;
  // Each 4 characters decode to at most 3 bytes: 8 characters need 6, plus one spare.
  std::string out(3 * (b64.size() / 4) + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  if (n < 0) return false;
  out.resize(size_t(n));
  // DecodeBlock counts the padding as zero bytes; they are not part of the credentials.
  for (size_t pad = b64.size(); pad > 0 && b64[pad - 1] == '=' && !out.empty(); pad--) out.pop_back();
  // Only the first colon splits, so a password may itself hold colons.
  auto colon = out.find(':');
  if (colon == std::string::npos) return false;
  user = out.substr(0, colon);
  password = out.substr(colon + 1);
  return true;
}

bool pushCommands(std::string_view body, std::map<std::string, std::string>& wanted) {
  for (size_t at = 0;;) {
    // Under 4 bytes left cannot hold the length prefix, so more input is needed.
    if (body.size() - at < 4) return false;
    size_t len = 0;
    for (char c : body.substr(at, 4)) {
      int d = hexDigit(c);
      if (d < 0) return true;
      len = len * 16 + size_t(d);
    }
    if (len == 0) return true;  // the flush packet ends the commands
    // A length below 4 cannot cover its own prefix, so the bytes are not pkt-lines.
    if (len < 4) return true;
    if (body.size() - at < len) return false;
    std::string_view line = body.substr(at + 4, len - 4);
    line = line.substr(0, line.find('\0'));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // Keeps only lines laid out as a 40-character old id, space, 40-character new id, space, then
    // a non-empty ref.
    if (line.size() > 82 && line[40] == ' ' && line[81] == ' ')
      wanted[std::string(line.substr(82))] = std::string(line.substr(41, 40));
    at += len;
  }
}

}  // namespace vasp
