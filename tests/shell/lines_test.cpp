// The line channel's formats, links and the navigation rule: the platform-free rules of the shell.
#include <gtest/gtest.h>

#include "shell/lines.h"
#include "shell/link.h"
#include "shell/nav.h"

namespace vasp {

TEST(linkPath, dropsTheSchemeAndLeadingAtSigns) {
  struct { std::string_view arg; bool link; std::string_view path; } cases[] = {
      {"vasp://owner/name/file.md", true, "/owner/name/file.md"},
      {"vasp://@someone/place", true, "/someone/place"},
      {"vasp://@@x", true, "/x"},
      {"vasp://", true, "/"},
      {"VASP://owner/name", false, ""},
      {"http://owner/name", false, ""},
      {"", false, ""},
      {"vasp:/x", false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(isLink(c.arg), c.link);
    EXPECT_EQ(linkPath(c.arg), c.path);
  }
}

TEST(handOverScript, keepsThePathOneStringLiteral) {
  EXPECT_EQ(handOverScript("/o/n"),
            "history.pushState(null, '', \"/o/n\"); dispatchEvent(new PopStateEvent('popstate'))");
  std::string s = handOverScript("/a\"); alert(1); (\"\\x\nb");
  EXPECT_NE(s.find("\"/a%22); alert(1); (%22%5Cx%0Ab\""), std::string::npos) << s;
}

TEST(addressOf, takesOnlyAnHttpFirstLine) {
  struct { std::string_view line; bool ok; std::string_view got; } cases[] = {
      {"http://127.0.0.1:7333", true, "http://127.0.0.1:7333"},
      {"  http://127.0.0.1:7333 \r", true, "http://127.0.0.1:7333"},
      {"HTTP://127.0.0.1:7333", false, "HTTP://127.0.0.1:7333"},
      {"listen tcp: address already in use", false, "listen tcp: address already in use"},
      {"https://127.0.0.1:7333", false, "https://127.0.0.1:7333"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = addressOf(c.line);
    ASSERT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error(), c.got);
  }
}

TEST(commandOf, knowsRelaunchAndVisitOnly) {
  struct { std::string_view line; command::kind what; std::string_view url; } cases[] = {
      {"relaunch", command::relaunch, ""},
      {" relaunch\r", command::relaunch, ""},
      {"relaunch now", command::none, ""},
      {"visit", command::none, ""},
      {"visit https://example.com/a b", command::visit, "https://example.com/a b"},
      {"visit  two", command::visit, " two"},
      {"Visit https://x", command::none, ""},
      {"", command::none, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = commandOf(c.line);
    EXPECT_EQ(got.what, c.what);
    EXPECT_EQ(got.url, c.url);
  }
}

TEST(staysInMain, onlyTheAddressAndPathsBeneathIt) {
  std::string_view a = "http://127.0.0.1:7333";
  struct { std::string_view uri; bool stays; bool page; } cases[] = {
      {"http://127.0.0.1:7333", true, true},
      {"http://127.0.0.1:7333/owner/name?x#y", true, true},
      {"http://127.0.0.1:73330/", false, true},
      {"http://127.0.0.1:7333.evil.com/", false, true},
      {"http://127.0.0.1:7333@evil.com/", false, true},
      {"https://example.com/", false, true},
      {"mailto:someone@example.com", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(staysInMain(a, c.uri), c.stays);
    EXPECT_EQ(opensAsPage(c.uri), c.page);
  }
  EXPECT_FALSE(staysInMain("", "http://x/"));
}

}  // namespace vasp
