// The desktop shell's start-up: the settled configuration (product name,
// version and identifier from the build settings), the command table and
// native commands, the one GTK application and its main window.
//
// Start-up, in order: open the display; build the application's command
// table and the native commands with their permission set and scopes; create
// the main window with the web view on the entry page; run the event loop
// until the window closes. A second start while one runs brings the open
// window forward instead of opening another.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "shell/desktop/desktop_shell.h"
#include "shell/desktop/rendering.h"

namespace calvero::shell {

inline constexpr std::string_view kProductName = "Calvero";

// The options of the real computer: assets, command table, user folders;
// the workspace store named by `store` (--store) when given.
Result<DesktopOptions> systemDesktopOptions(std::optional<std::string> store = std::nullopt);

// Runs the shell; returns "" after a normal end, else why it could not run.
// With CALVERO_STARTUP_REPORT set in the environment, each start-up milestone
// (DesktopOptions::on_milestone) is printed on standard output as
// "calvero-startup <milestone> <milliseconds since 1970>"; the value "sample"
// also opens the window on the sample workspace. shell/desktop/measure.sh
// reads these lines.
// `store` is the --store option's address, when one was given.
std::string runDesktop(const char* program, std::optional<std::string> store = std::nullopt);

}  // namespace calvero::shell
