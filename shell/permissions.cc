/*
 * Holds the fixed table of services the bridge knows and, for each, the commands it defines and
 * those granted to the main window. checkMainWindowPermission decides a command name in order: the
 * three shell commands and the application's commands pass, a "plugin:service|name" command passes
 * only if its service defines the name and grants it, and anything else fails. An unknown command
 * is kNotFound; a known but ungranted one is kInvalidArgument.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>

namespace calvero::shell {
namespace {

// One service: every command it defines, and those of them granted to the
// main window. An empty grant list with `grant_all` grants every command.
struct Service {
  std::string_view name;
  // Membership here is what makes a command known; a name absent from this list is unknown even
  // when it appears in `granted`.
  std::span<const std::string_view> defined;
  std::span<const std::string_view> granted;
  // Services that set this leave `granted` empty.
  bool grant_all = false;
};

constexpr std::string_view kAppDefined[] = {
    "name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
    "register_listener", "remove_listener", "app_show", "app_hide", "set_app_theme",
    "default_window_icon", "remove_data_store"};
// The app commands not listed here, such as app_show and remove_data_store, are known but refused.
constexpr std::string_view kAppGranted[] = {
    "name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
    "register_listener", "remove_listener"};

constexpr std::string_view kEventDefined[] = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view kPathDefined[] = {"basename", "dirname",   "extname", "is_absolute",
                                             "join",     "normalize", "resolve", "resolve_directory"};

constexpr std::string_view kImageDefined[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view kMenuDefined[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"};

constexpr std::string_view kTrayDefined[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};

constexpr std::string_view kResourcesDefined[] = {"close"};

// Queries of the window are granted; everything that changes it (size,
// position, full screen, closing, new windows) is not.
constexpr std::string_view kWindowDefined[] = {
    "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "get_all_windows", "internal_toggle_maximize",
    "create", "close", "destroy", "set_size", "set_min_size", "set_max_size", "set_position",
    "set_fullscreen", "set_title", "minimize", "maximize", "unmaximize", "toggle_maximize",
    "start_dragging", "set_always_on_top", "set_always_on_bottom", "set_content_protected",
    "set_skip_taskbar", "set_visible_on_all_workspaces", "hide", "show", "set_focus",
    "set_decorations", "set_shadow", "set_resizable", "set_ignore_cursor_events"};
// Everything listed in kWindowDefined after internal_toggle_maximize is known but refused.
constexpr std::string_view kWindowGranted[] = {
    "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "get_all_windows", "internal_toggle_maximize"};

constexpr std::string_view kWebviewDefined[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
    "create_webview", "create_webview_window", "set_webview_size", "set_webview_position",
    "set_webview_focus", "set_webview_zoom", "webview_close", "webview_show", "webview_hide",
    "reparent", "print", "clear_all_browsing_data", "set_webview_background_color"};
// Only these four of the webview commands are granted.
constexpr std::string_view kWebviewGranted[] = {"get_all_webviews", "webview_position",
                                                "webview_size", "internal_toggle_devtools"};

constexpr std::string_view kDialogDefined[] = {"message", "open", "save", "ask", "confirm"};
// ask and confirm are defined but refused.
constexpr std::string_view kDialogGranted[] = {"message", "open", "save"};

// The file system service defines removing, renaming and copying too; none
// of them is granted, so the page can create and write files but never
// delete or move one.
constexpr std::string_view kFsDefined[] = {
    "exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "write", "write_file", "write_text_file", "copy_file", "create",
    "remove", "rename", "seek", "stat", "lstat", "fstat", "truncate", "ftruncate", "size",
    "watch", "unwatch"};
constexpr std::string_view kFsGranted[] = {
    "exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "write", "write_file"};

constexpr std::string_view kNotificationDefined[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission", "show"};

constexpr std::string_view kOpenerDefined[] = {"open_url", "reveal_item_in_dir", "open_path"};
// open_path is defined but refused, so the page can open addresses and reveal files but not open a
// path.
constexpr std::string_view kOpenerGranted[] = {"open_url", "reveal_item_in_dir"};

constexpr std::string_view kOsDefined[] = {"arch",     "exe_extension", "family",  "locale",
                                           "os_type",  "platform",      "version", "hostname"};
// hostname is defined but refused.
constexpr std::string_view kOsGranted[] = {"arch",    "exe_extension", "family", "locale",
                                           "os_type", "platform",      "version"};

// The count must match the entries below; listing more than 14 fails to compile. Order does not
// matter because services are found by name.
constexpr std::array<Service, 14> kServices = {{
    {"app", kAppDefined, kAppGranted},
    {"event", kEventDefined, {}, true},
    {"path", kPathDefined, {}, true},
    {"image", kImageDefined, {}, true},
    {"menu", kMenuDefined, {}, true},
    {"tray", kTrayDefined, {}, true},
    {"resources", kResourcesDefined, {}, true},
    {"window", kWindowDefined, kWindowGranted},
    {"webview", kWebviewDefined, kWebviewGranted},
    {"dialog", kDialogDefined, kDialogGranted},
    {"fs", kFsDefined, kFsGranted},
    {"notification", kNotificationDefined, {}, true},
    {"opener", kOpenerDefined, kOpenerGranted},
    {"os", kOsDefined, kOsGranted},
}};

// A linear search, which is enough for these short fixed lists.
bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Returns the first service with that exact name, or nullptr when none matches.
const Service* findService(std::string_view name) {
  const auto it = std::find_if(kServices.begin(), kServices.end(),
                               [&](const Service& s) { return s.name == name; });
  return it == kServices.end() ? nullptr : &*it;
}

// These three names are answered by the shell itself and need no service prefix.
bool isShellCommand(std::string_view command) {
  return command == kDeliverablesDir || command == kStoreLineSecret || command == kReadLineSecret;
}

}  // namespace

// Requires the "plugin:" prefix and exactly one '|' with text on both sides: "plugin:fs|mkdir"
// gives {fs, mkdir}, while "plugin:|x", "plugin:fs|" and "plugin:a|b|c" give nothing.
std::optional<ServiceCommand> parseServiceCommand(std::string_view command) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!command.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = command.substr(kPrefix.size());
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  if (rest.find('|', bar + 1) != std::string_view::npos) return std::nullopt;
  return ServiceCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

// True only when the name parses, its service is in the table and the service defines the command;
// "plugin:shell|execute" fails because there is no shell service.
bool isKnownServiceCommand(std::string_view command) {
  const auto parsed = parseServiceCommand(command);
  if (!parsed) return false;
  const Service* service = findService(parsed->service);
  return service && contains(service->defined, parsed->name);
}

Status checkMainWindowPermission(std::string_view command, std::span<const std::string> app_commands) {
  // The application's own commands are always granted.
  if (isShellCommand(command)) return Ok{};
  // A name in the application's list is granted before any service parsing, so such names never
  // need the plugin form.
  if (std::find(app_commands.begin(), app_commands.end(), command) != app_commands.end()) return Ok{};
  if (!isKnownServiceCommand(command)) {
    return makeError(ErrorCode::kNotFound, "unknown command \"" + std::string(command) + "\"");
  }
  // Parsing again cannot fail here, and the service exists, because isKnownServiceCommand just
  // succeeded for the same name.
  const auto parsed = parseServiceCommand(command);
  const Service* service = findService(parsed->service);
  // grant_all wins even though those services have an empty granted list.
  if (service->grant_all || contains(service->granted, parsed->name)) return Ok{};
  return makeError(ErrorCode::kInvalidArgument,
                   "command \"" + std::string(command) + "\" is not allowed in the window \"" +
                       std::string(kMainWindowLabel) + "\"");
}

}  // namespace calvero::shell
