/*
 * Checks the main window's grant from the outside, through checkMainWindowPermission alone. Three
 * lists pin the three outcomes: names the page uses must pass, commands their services define but
 * the grant leaves out must fail with kInvalidArgument and "not allowed", and names no one knows
 * must fail with kNotFound. A last test covers parseServiceCommand and isKnownServiceCommand
 * directly.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calvero::shell {
namespace {

// The application's command table as the check receives it; every name in it is granted, so
// open_workspace and export_matter pass below without a grant entry of their own.
const std::vector<std::string> kAppCommands = {"open_workspace", "get_matter", "export_matter"};

TEST(PermissionsTest, GrantsWhatThePageUses) {
  for (const char* command :
       {"deliverables_dir", "store_line_secret", "read_line_secret", "open_workspace", "export_matter",
        "plugin:fs|mkdir", "plugin:fs|write_file", "plugin:opener|open_url",
        "plugin:opener|reveal_item_in_dir", "plugin:resources|close", "plugin:os|platform",
        "plugin:dialog|save", "plugin:notification|notify", "plugin:window|inner_size",
        "plugin:path|join", "plugin:event|listen", "plugin:menu|new"}) {
    // has_value() on a Status means Ok; streaming the command names the failing entry, since the
    // loop would otherwise report only a line.
    EXPECT_TRUE(checkMainWindowPermission(command, kAppCommands).has_value()) << command;
  }
}

TEST(PermissionsTest, RefusesKnownCommandsOutsideTheGrant) {
  // Known to their services, so refused rather than unknown: the page may
  // never delete, move or copy a file, open a local path, reshape the window
  // or open another.
  for (const char* command :
       {"plugin:fs|remove", "plugin:fs|rename", "plugin:fs|copy_file", "plugin:fs|write_text_file",
        "plugin:fs|truncate", "plugin:opener|open_path", "plugin:window|set_fullscreen",
        "plugin:window|set_size", "plugin:window|create", "plugin:webview|create_webview_window",
        "plugin:os|hostname", "plugin:dialog|ask"}) {
    const Status status = checkMainWindowPermission(command, kAppCommands);
    ASSERT_FALSE(status.has_value()) << command;
    EXPECT_EQ(status.error().code, ErrorCode::kInvalidArgument) << command;
    EXPECT_NE(status.error().message.find("not allowed"), std::string::npos) << command;
  }
}

// Lookup comes before the grant, so each malformed or undefined name must be kNotFound rather than
// refused.
TEST(PermissionsTest, UnknownNamesAreUnknown) {
  // The cases are the empty name, an application name with a suffix, a service command no
  // registered service defines, a missing "|", name or service, an extra "|", a case change, a
  // missing "plugin:" prefix and a trailing space.
  for (const char* command :
       {"", "move_status", "deliverables_dir2", "plugin:shell|execute", "plugin:fs", "plugin:fs|",
        "plugin:|mkdir", "plugin:fs|mkdir|x", "plugin:fs|MKDIR", "fs|mkdir", "plugin:fs|mkdir "}) {
    const Status status = checkMainWindowPermission(command, kAppCommands);
    ASSERT_FALSE(status.has_value()) << command;
    EXPECT_EQ(status.error().code, ErrorCode::kNotFound) << command;
  }
}

// Knowing and granting are separate: fs|remove is known here though the grant refuses it, while an
// undefined fs name is not known at all.
TEST(PermissionsTest, ParsesServiceCommands) {
  const auto parsed = parseServiceCommand("plugin:opener|reveal_item_in_dir");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->service, "opener");
  EXPECT_EQ(parsed->name, "reveal_item_in_dir");
  EXPECT_FALSE(parseServiceCommand("deliverables_dir"));
  EXPECT_TRUE(isKnownServiceCommand("plugin:fs|remove"));
  EXPECT_FALSE(isKnownServiceCommand("plugin:fs|format_disk"));
}

}  // namespace
}  // namespace calvero::shell
