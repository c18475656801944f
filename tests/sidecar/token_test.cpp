// The machine token: what counts as the bearer token of a request, and sign-in keeping the last one.
#include <gtest/gtest.h>

#include "sidecar/token.h"

namespace vasp {
namespace {

TEST(token, isTheBearerOfTheAuthorizationHeader) {
  struct row {
    const char* header;
    const char* token;
  } rows[] = {
      {"Bearer abc", "abc"},
      {"  Bearer abc \t", "abc"},
      {"Bearer bearer abc", "abc"},  // the scheme written twice by some clients
      {"Bearer Bearer abc", "Bearer abc"},
      {"bearer abc", "bearer abc"},  // only "Bearer " opens the header
      {"Basic xyz", "Basic xyz"},
      {"", ""},
  };
  for (auto& r : rows) {
    request q;
    if (*r.header) q.head.add("Authorization", r.header);
    EXPECT_EQ(tokenFromRequest(q), r.token) << r.header;
  }
}

TEST(token, signingInKeepsTheLastTokenAndRaisesTheSignalOnce) {
  EXPECT_FALSE(waitSignedIn(std::chrono::milliseconds(1)));
  signedIn("");
  EXPECT_EQ(machineToken(), "");
  EXPECT_FALSE(waitSignedIn(std::chrono::milliseconds(1)));
  signedIn("one");
  EXPECT_TRUE(waitSignedIn(std::chrono::milliseconds(1)));
  signedIn("two");
  signedIn("");
  EXPECT_EQ(machineToken(), "two");
}

}  // namespace
}  // namespace vasp
