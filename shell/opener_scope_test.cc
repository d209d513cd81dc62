/*
 * Checks the opener scope and the navigation rule by running tables of addresses through
 * checkOpenerScope and decideNavigation.
 */
#include "shell/opener_scope.h"

#include <gtest/gtest.h>

namespace calvero::shell {
namespace {

TEST(OpenerScopeTest, OpensOnlyWebMailAndPhoneAddresses) {
  // Upper-case schemes are accepted because the scheme is compared in lower case.
  for (const char* url : {"https://veltrix.example/help", "http://example.org", "HTTPS://EXAMPLE.ORG",
                          "mailto:support@veltrix.example", "tel:+15555550123"}) {
    EXPECT_TRUE(checkOpenerScope(url).has_value()) << url;
  }
  // Each of these fails with kInvalidArgument: other schemes, a plain path, the empty string, a
  // bare "https" with no colon, and a leading space before the scheme.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "calvero://localhost/", "ftp://x.example",
                          "smb://server/share", "data:text/html,hi", "/home/user/file.pdf", "", "https",
                          "ssh://host", " https://example.org"}) {
    const Status status = checkOpenerScope(url);
    ASSERT_FALSE(status.has_value()) << url;
    EXPECT_EQ(status.error().code, ErrorCode::kInvalidArgument) << url;
  }
}

// The gesture flag matters only for addresses inside the opener scope; the application's own pages
// and about:blank load either way, and every other address is ignored either way.
TEST(OpenerScopeTest, KeepsTheViewOnItsOwnPages) {
  struct Case {
    const char* url;
    bool gesture;
    Navigation expected;
  } cases[] = {
      {"calvero://localhost/", false, Navigation::kLoad},
      {"calvero://localhost/#sample", true, Navigation::kLoad},
      {"about:blank", false, Navigation::kLoad},
      // A link the user followed leaves for the browser; the view stays.
      {"https://veltrix.example/", true, Navigation::kOpenOutside},
      {"mailto:a@b.example", true, Navigation::kOpenOutside},
      // A script sending the view away, or a file dropped onto the window.
      {"https://attacker.example/", false, Navigation::kIgnore},
      {"file:///home/user/call.vtt", true, Navigation::kIgnore},
      {"file:///home/user/call.vtt", false, Navigation::kIgnore},
      {"data:text/html,<p>hi</p>", true, Navigation::kIgnore},
      {"javascript:void(0)", true, Navigation::kIgnore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decideNavigation(c.url, c.gesture, "calvero"), c.expected) << c.url << " gesture " << c.gesture;
  }
}

}  // namespace
}  // namespace calvero::shell
