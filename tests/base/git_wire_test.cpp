// Basic credentials and a push's update commands, read as git's clients send them.
#include "base/git_wire.h"

#include <gtest/gtest.h>

namespace vasp {
namespace {

// A single space or more after "Basic" and trailing blanks are accepted. The scheme name must
// match case exactly. Unpadded or non-base64 text and a decoded value without a colon are refused.
// Splitting happens at the first colon, so a password keeps any later colons.
TEST(basicCredentials, splitsAtTheFirstColonAndRefusesTheMalformed) {
  struct {
    std::string_view header;
    bool ok;
    std::string_view user, password;
  } cases[] = {
      {"Basic YW5uOnNlY3JldA==", true, "ann", "secret"},        // ann:secret
      {"Basic  YW5uOmE6Yg== ", true, "ann", "a:b"},             // ann:a:b
      {"Basic YW5uOg==", true, "ann", ""},                      // ann:
      {"Basic OnRva2Vu", true, "", "token"},                    // :token
      {"Basic YW5u", false, "", ""},                            // ann, no colon
      {"Basic YW5uOnNlY3JldA", false, "", ""},                  // unpadded
      {"Basic !!!!", false, "", ""},
      {"Basic ", false, "", ""},
      {"Bearer YW5uOnNlY3JldA==", false, "", ""},
      {"basic YW5uOnNlY3JldA==", false, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::string user, password;
    EXPECT_EQ(basicCredentials(c.header, user, password), c.ok);
    // Outputs are compared only on success; nothing is promised about them after a refusal.
    if (c.ok) {
      EXPECT_EQ(user, c.user);
      EXPECT_EQ(password, c.password);
    }
  }
}

// Builds a pkt-line: four lowercase hex digits giving the length including themselves, then the
// payload. For example, "short line" (10 bytes) becomes "000eshort line". The five-byte buffer
// holds the four digits plus snprintf's terminating NUL.
std::string pkt(std::string_view line) {
  char len[5];
  std::snprintf(len, sizeof len, "%04zx", line.size() + 4);
  return len + std::string(line);
}

TEST(pushCommands, readsEveryCommandUpToTheFlushPacketAndWaitsForMore) {
  std::string a(40, 'a'), b(40, 'b'), zero(40, '0');
  // The first command creates main, with a NUL and a capability list after its ref name. The
  // second deletes old (its new id is all zeros). The flush packet "0000" and pack data follow.
  std::string body = pkt(zero + " " + a + " refs/heads/main" + std::string(1, '\0') + " report-status side-band-64k\n") +
                     pkt(b + " " + zero + " refs/heads/old\n") + "0000PACK....";
  std::map<std::string, std::string> wanted;
  // Cutting at 0, inside the first length prefix (3), inside the first command (60) and just
  // before the flush all leave the commands unfinished, so pushCommands answers false, meaning it
  // needs more bytes.
  for (size_t cut : {size_t(0), size_t(3), size_t(60), body.find("0000PACK")}) {
    wanted.clear();
    EXPECT_FALSE(pushCommands(std::string_view(body).substr(0, cut), wanted)) << cut;
  }
  wanted.clear();
  EXPECT_TRUE(pushCommands(body, wanted));
  // The map is keyed by ref name without the capabilities and holds each ref's new id, so a
  // deletion maps to zeros.
  EXPECT_EQ(wanted, (std::map<std::string, std::string>{{"refs/heads/main", a}, {"refs/heads/old", zero}}));

  wanted.clear();
  EXPECT_TRUE(pushCommands("GET / HTTP/1.1\r\n", wanted)) << "not pkt-lines: nothing to wait for";
  EXPECT_TRUE(wanted.empty());
  // A pkt-line that is not a command, followed by a flush, is complete but adds nothing.
  EXPECT_TRUE(pushCommands(pkt("short line") + "0000", wanted));
  EXPECT_TRUE(wanted.empty());
}

}  // namespace
}  // namespace vasp
