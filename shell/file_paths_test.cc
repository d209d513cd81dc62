/*
 * Checks pathFromArgument against a table of arguments, where a null expected path means the
 * argument is refused. Also checks that URLs of other schemes, the shell's own included, fail with
 * the interface's exact message.
 */
#include "shell/file_paths.h"

#include <gtest/gtest.h>

namespace calvero::shell {
namespace {

TEST(FilePathsTest, TakesPathsAndFileUrlsOnly) {
  struct Case {
    const char* argument;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"/home/ana/Documents/x.zip", "/home/ana/Documents/x.zip"},
      {"file:///home/ana/Documents/CV%20%E2%80%94%20bundle.zip", "/home/ana/Documents/CV — bundle.zip"},
      {"FILE://localhost/home/ana/a%23b.txt", "/home/ana/a#b.txt"},
      {"file:///home/ana/x.txt?query#part", "/home/ana/x.txt"},
      {"relative/x.txt", "relative/x.txt"},
      {"file://server/share/x", nullptr},
      {"file:///bad%zz", nullptr},
      {"file:///nul%00byte", nullptr},
      {"", nullptr},
  };
  // ASSERT stops the test at the first accepted case with no value, because the comparison after
  // it would read a missing value; refused cases only check that no value came back.
  for (const auto& c : cases) {
    const auto path = pathFromArgument(c.argument);
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << c.argument;
      EXPECT_EQ(path->string(), c.path) << c.argument;
    } else {
      EXPECT_FALSE(path.has_value()) << c.argument;
    }
  }
}

TEST(FilePathsTest, AnyOtherUrlMustBeAFileUrl) {
  for (const char* url : {"https://example.org/x.zip", "http://localhost/x", "calvero://localhost/x",
                          "data:application/zip;base64,UEs=", "blob:calvero://localhost/1234"}) {
    const auto path = pathFromArgument(url);
    ASSERT_FALSE(path.has_value()) << url;
    EXPECT_EQ(path.error().message, "Must be a file URL.") << url;
  }
}

}  // namespace
}  // namespace calvero::shell
