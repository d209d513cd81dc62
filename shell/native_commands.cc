/*
 * Routes the page's command calls. call checks the command against the main window's permissions
 * and requires a JSON object for the arguments. run then dispatches by exact name, either to the
 * built-in commands here, whose paths go through pathFromArgument and the file-system scope, or to
 * the application's own handler. Each command answers with a CommandOutput, most with JSON null,
 * or with an Error whose code says unavailable, invalid or not found.
 */
#include "shell/native_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/args.h"
#include "core/base/text.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"
#include "shell/file_paths.h"
#include "shell/opener_scope.h"
#include "shell/permissions.h"

namespace calvero::shell {
namespace {

namespace fs = std::filesystem;

Error invalid(std::string message) { return makeError(ErrorCode::kInvalidArgument, std::move(message)); }

// Builds messages such as "failed to open /x: No such file or directory (os error 2)" from an
// errno value.
Error systemError(const std::string& what, int error_number) {
  return makeError(ErrorCode::kUnavailable,
                   what + ": " + std::generic_category().message(error_number) + " (os error " +
                       std::to_string(error_number) + ")");
}

CommandOutput nullOutput() { return CommandOutput{Json(nullptr), std::nullopt, "", ""}; }

// True only when args.options is an object holding key as the JSON boolean true; a string "true"
// or a missing options counts as false.
bool flagOption(const Json& args, const char* key) {
  const auto options = args.find("options");
  if (options == args.end() || !options->is_object()) return false;
  const auto it = options->find(key);
  return it != options->end() && it->is_boolean() && it->get<bool>();
}

Status writeAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked, so the loop drops what was written and goes on, and it
  // restarts after a signal interrupts the call (EINTR).
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("failed to write", errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok{};
}

Status appendToFile(const fs::path& path, std::string_view bytes, bool create) {
  // A new file is the user's alone, as every file written for a matter is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return systemError("failed to open " + path.string(), errno);
  Status written = writeAll(fd, bytes);
  // A close failure is reported only when the write itself succeeded, so the write's own error is
  // the one returned.
  if (::close(fd) != 0 && written) return systemError("failed to write " + path.string(), errno);
  return written;
}

// ---- the commands -------------------------------------------------------

Result<CommandOutput> deliverablesFolder(const NativeContext& context) {
  if (!context.deliverables) return makeError(ErrorCode::kUnavailable, "no deliverables folder");
  auto folder = context.deliverables();
  if (!folder) return folder.error();
  return CommandOutput{Json(text::sanitizeUtf8(folder->string())), std::nullopt, "", ""};
}

// The argument as an absolute path within the scope.
Result<fs::path> scopedPath(const NativeContext& context, const Json& args) {
  auto argument = textArg(args, "path");
  if (!argument) return argument.error();
  auto path = pathFromArgument(*argument);
  if (!path) return path.error();
  // A relative path is refused before the scope check. The check sees the path as given, and
  // callers get its lexically normal form, so /a/./b/../c comes back as /a/c.
  if (!path->is_absolute()) return invalid("path \"" + path->string() + "\" is not absolute");
  Status allowed = context.scope.check(*path);
  if (!allowed) return allowed.error();
  return path->lexically_normal();
}

Result<CommandOutput> storeLineSecret(const NativeContext& context, const Json& args) {
  auto ws = workspaceArg(args);
  if (!ws) return ws.error();
  auto secret = textArg(args, "secret");
  if (!secret) return secret.error();
  if (!context.credentials) return makeError(ErrorCode::kUnavailable, "no credential store");
  // An empty secret clears the workspace's stored secret instead of storing an empty one.
  Status saved = secret->empty() ? context.credentials->clear(*ws) : context.credentials->set(*ws, *secret);
  if (!saved) return saved.error();
  return nullOutput();
}

Result<CommandOutput> readLineSecret(const NativeContext& context, const Json& args) {
  auto ws = workspaceArg(args);
  if (!ws) return ws.error();
  if (!context.credentials) return makeError(ErrorCode::kUnavailable, "no credential store");
  auto secret = context.credentials->get(*ws);
  if (!secret) return secret.error();
  // The store's answer may be empty, which the page receives as JSON null.
  return CommandOutput{*secret ? Json(**secret) : Json(nullptr), std::nullopt, "", ""};
}

Result<CommandOutput> makeFolder(const NativeContext& context, const Json& args) {
  auto path = scopedPath(context, args);
  if (!path) return path.error();
  if (flagOption(args, "recursive")) {
    Status made = makeFolders(context.scope, *path);
    if (!made) return made.error();
    return nullOutput();
  }
  // Without the recursive option only the last folder is made, with mode 0777 before the process
  // umask, and a missing parent fails with ENOENT.
  if (::mkdir(path->c_str(), 0777) != 0) return systemError("failed to create folder " + path->string(), errno);
  return nullOutput();
}

// Options as the page's file wrapper writes them: "append", "create" (true
// unless false) and "createNew".
Result<CommandOutput> writeFile(const NativeContext& context, const CommandInput& input) {
  auto path = scopedPath(context, input.args);
  if (!path) return path.error();
  const auto options = input.args.find("options");
  // create is true unless options holds "create" equal to false; a missing or non-object options
  // keeps it true.
  const bool create = options == input.args.end() || !options->is_object() || !options->contains("create") ||
                      options->at("create") != false;
  std::error_code ec;
  const bool exists = fs::exists(*path, ec);
  // createNew on an existing path fails with EEXIST, and create false on a missing path fails with
  // ENOENT, both before any byte is written.
  if (flagOption(input.args, "createNew") && exists) return systemError("failed to create " + path->string(), EEXIST);
  if (!create && !exists) return systemError("failed to open " + path->string(), ENOENT);
  // Append opens with O_APPEND and makes the file, mode 0600, only when create is true; otherwise
  // the payload replaces the file through writeFileReplacing under the scope.
  if (flagOption(input.args, "append")) {
    Status appended = appendToFile(*path, input.payload, create);
    if (!appended) return appended.error();
    return nullOutput();
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input.payload.data()), input.payload.size());
  Status written = writeFileReplacing(context.scope, *path, bytes);
  if (!written) return written.error();
  return nullOutput();
}

Result<CommandOutput> openUrl(const NativeContext& context, const Json& args) {
  auto url = textArg(args, "url");
  if (!url) return url.error();
  auto with = optionalTextArg(args, "with");
  if (!with) return with.error();
  // The opener scope checks the address before any launcher is needed, so a refused URL fails the
  // same way with or without a desktop session.
  Status allowed = checkOpenerScope(*url);
  if (!allowed) return allowed.error();
  if (!context.launcher) return makeError(ErrorCode::kUnavailable, "no desktop session to open links");
  Status opened = context.launcher->openUrl(*url, *with ? std::optional<std::string_view>(**with) : std::nullopt);
  if (!opened) return opened.error();
  return nullOutput();
}

Result<std::vector<std::string>> pathsArg(const Json& args) {
  const auto it = args.find("paths");
  // A single string is taken as a one-item list; null, a missing key or any non-string item is
  // refused.
  if (it == args.end() || it->is_null()) return invalid("missing required argument \"paths\"");
  std::vector<std::string> paths;
  if (it->is_string()) {
    paths.push_back(it->get<std::string>());
  } else if (it->is_array()) {
    for (const auto& item : *it) {
      if (!item.is_string()) return invalid("argument \"paths\" must be a list of texts");
      paths.push_back(item.get<std::string>());
    }
  } else {
    return invalid("argument \"paths\" must be a list of texts");
  }
  return paths;
}

Result<CommandOutput> revealItems(const NativeContext& context, const Json& args) {
  auto texts = pathsArg(args);
  if (!texts) return texts.error();
  std::vector<fs::path> paths;
  for (const auto& text : *texts) {
    auto path = pathFromArgument(text);
    if (!path) return path.error();
    if (!path->is_absolute()) return invalid("path \"" + text + "\" is not absolute");
    // Showing a file names it to the file manager: only files the page may
    // reach at all.
    if (Status allowed = context.scope.check(*path); !allowed) return allowed.error();
    std::error_code ec;
    // Every path must exist. The first missing or refused path fails the whole call, and nothing
    // is shown.
    if (!fs::exists(*path, ec)) return systemError("failed to reveal " + path->string(), ENOENT);
    paths.push_back(path->lexically_normal());
  }
  // An empty list succeeds without needing a launcher.
  if (paths.empty()) return nullOutput();
  if (!context.launcher) return makeError(ErrorCode::kUnavailable, "no desktop session to show files");
  Status shown = context.launcher->revealItems(paths);
  if (!shown) return shown.error();
  return nullOutput();
}

}  // namespace

CommandRouter::CommandRouter(NativeContext context) : context_(std::move(context)) {}

Status CommandRouter::admit(std::string_view command) const {
  return checkMainWindowPermission(command, context_.app_commands);
}

Result<CommandOutput> CommandRouter::call(std::string_view command, const CommandInput& input) const {
  // The permission check comes before the argument check, so a command the window may not call is
  // refused whatever its arguments.
  Status admitted = admit(command);
  if (!admitted) return admitted.error();
  if (!input.args.is_object()) return invalid("the arguments must be a JSON object");
  return run(command, input);
}

Result<CommandOutput> CommandRouter::run(std::string_view command, const CommandInput& input) const {
  if (command == kDeliverablesDir) return deliverablesFolder(context_);
  if (command == kStoreLineSecret) return storeLineSecret(context_, input.args);
  if (command == kReadLineSecret) return readLineSecret(context_, input.args);
  if (command == "plugin:fs|mkdir") return makeFolder(context_, input.args);
  if (command == "plugin:fs|write_file") return writeFile(context_, input);
  if (command == "plugin:opener|open_url") return openUrl(context_, input.args);
  if (command == "plugin:opener|reveal_item_in_dir") return revealItems(context_, input.args);
  // Names that parseServiceCommand does not accept go to the application's handler. Service
  // commands it does accept that are not listed above get kNotFound.
  if (!parseServiceCommand(command)) {
    if (!context_.app) return makeError(ErrorCode::kUnavailable, "the application is not available");
    return context_.app(command, input);
  }
  // Granted, but this shell does not offer it: the interface never calls it.
  return makeError(ErrorCode::kNotFound, "command \"" + std::string(command) + "\" is not offered");
}

}  // namespace calvero::shell
