// Fuzzes what git's clients send the cloud: Basic credentials and a push's update commands. Neither may
// crash; credentials split back into what was encoded; every command read names a ref and a 40-character
// commit; and the commands read from a prefix of a body that is complete are those of the whole body.
#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/git_wire.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string user, password;
  if (vasp::basicCredentials(in, user, password)) {
    std::string plain = user + ":" + password;
    std::string b64(4 * ((plain.size() + 2) / 3) + 1, '\0');
    b64.resize(size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                      reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()))));
    std::string again, againPassword;
    FUZZ_CHECK(vasp::basicCredentials("Basic " + b64, again, againPassword), "re-encoded credentials read back");
    FUZZ_CHECK(again == user && againPassword == password, "credentials round-trip");
  }

  std::map<std::string, std::string> wanted;
  bool done = vasp::pushCommands(in, wanted);
  for (auto& [ref, id] : wanted) FUZZ_CHECK(id.size() == 40 && !ref.empty(), "a command names a ref and a commit");
  if (done) {
    std::map<std::string, std::string> withMore;
    FUZZ_CHECK(vasp::pushCommands(std::string(in) + "0000", withMore) && withMore == wanted,
               "bytes after complete commands change nothing");
  }
  return 0;
}
