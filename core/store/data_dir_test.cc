#include "core/store/data_dir.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace calvero {
namespace {

TEST(DefaultDataDir, FollowsTheEnvironment) {
  const struct {
    const char* data_dir;  // nullptr: unset
    const char* xdg_data_home;
    const char* home;
    const char* expected;  // nullptr: an error
  } cases[] = {
      {"/tmp/calvero-test", "/x/data", "/home/ana", "/tmp/calvero-test"},
      {nullptr, "/x/data", "/home/ana", "/x/data/org.veltrix.calvero"},
      {"", "/x/data", "/home/ana", "/x/data/org.veltrix.calvero"},
      {nullptr, nullptr, "/home/ana", "/home/ana/.local/share/org.veltrix.calvero"},
      {nullptr, "relative/data", "/home/ana", "/home/ana/.local/share/org.veltrix.calvero"},
      {nullptr, "", "/home/ana", "/home/ana/.local/share/org.veltrix.calvero"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  auto put = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  for (const auto& c : cases) {
    put("CALVERO_DATA_DIR", c.data_dir);
    put("XDG_DATA_HOME", c.xdg_data_home);
    put("HOME", c.home);
    auto dir = defaultDataDir();
    if (c.expected == nullptr) {
      ASSERT_FALSE(dir.has_value());
      EXPECT_EQ(dir.error().code, ErrorCode::kUnavailable);
    } else {
      ASSERT_TRUE(dir.has_value()) << c.expected;
      EXPECT_EQ(dir->string(), c.expected);
    }
  }
}

}  // namespace
}  // namespace calvero
