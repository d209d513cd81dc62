// What the page in the main window may ask of the desktop shell.
//
// A command name is either one of the application's own (the command table
// of app/app.h, plus deliverables_dir, store_line_secret and
// read_line_secret) or a service command written "plugin:{service}|{name}".
// The shell knows the commands of its registered services (core, dialog, fs,
// opener, notification, os); the main window is granted a subset of them.
// A call is looked up first (a name nobody knows is unknown), then checked
// against the grant (a known name outside it is refused, whatever its
// arguments).
//
// Everything here is pure and thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace calvero::shell {

// The label of the one window, to which the grant belongs.
inline constexpr std::string_view kMainWindowLabel = "main";

// The commands the shell itself adds to the application's table.
inline constexpr std::string_view kDeliverablesDir = "deliverables_dir";
inline constexpr std::string_view kStoreLineSecret = "store_line_secret";
inline constexpr std::string_view kReadLineSecret = "read_line_secret";

struct ServiceCommand {
  std::string_view service;  // "fs"
  std::string_view name;     // "write_file"
};

// "plugin:fs|write_file" → {"fs", "write_file"}; nullopt for anything else.
std::optional<ServiceCommand> parseServiceCommand(std::string_view command);

// Whether a registered service defines the command (allowed or not).
bool isKnownServiceCommand(std::string_view command);

// The main window's grant: Ok when `command` may be called, kNotFound when
// no one knows the name, kInvalidArgument ("not allowed") when it is known
// but outside the grant. `app_commands` are the names of the application's
// command table, all of which the page may call.
Status checkMainWindowPermission(std::string_view command, std::span<const std::string> app_commands);

}  // namespace calvero::shell
