// The commands the page reaches through the desktop shell's bridge.
//
// A call goes through one route (CommandRouter::call): the name is looked up
// among the application's commands and the registered services (unknown
// names fail), checked against the main window's grant (permissions.h), its
// arguments decoded (a missing required one fails), a file command's path
// checked against the file-system scope (export/delivery.h: normalised, and
// again with its symbolic links resolved) and an address against the opener
// scope (opener_scope.h); then the command runs. A refused call changes
// nothing on disk.
//
// Besides every command of the application's table (App::invoke), the shell
// offers:
//   deliverables_dir {}                         → the deliverables folder's path
//   store_line_secret {workspace, secret}       → null
//   read_line_secret {workspace}                → the secret, or null
//   plugin:fs|mkdir {path, options?}            → null
//   plugin:fs|write_file {path, options?} + payload bytes → null
//   plugin:opener|open_url {url, with?}         → null
//   plugin:opener|reveal_item_in_dir {paths}    → null
// Paths may be absolute paths or file: URLs.
//
// Thread behaviour: call() keeps no state and may run on any thread; the
// bridge runs every call on a worker so that exports and pulls never hold up
// the window.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "core/base/result.h"
#include "export/delivery.h"

namespace calvero {
class CredentialStore;
}

namespace calvero::shell {

// Opens addresses and shows files in the file manager. The desktop version
// (launcher.h) talks to the session; tests record the calls.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // `with` names a desktop application to open the address with; nothing
  // for the system's default handler.
  virtual Status openUrl(std::string_view url, std::optional<std::string_view> with) = 0;
  // Shows each item's folder with the item selected.
  virtual Status revealItems(const std::vector<std::filesystem::path>& paths) = 0;
};

using AppInvoke = std::function<Result<CommandOutput>(std::string_view, const CommandInput&)>;

struct NativeContext {
  FileScope scope;
  // The deliverables folder, created when missing (deliverablesDir()).
  std::function<Result<std::filesystem::path>()> deliverables;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Launcher> launcher;
  AppInvoke app;                        // the application's command table
  std::vector<std::string> app_commands;
};

class CommandRouter {
 public:
  explicit CommandRouter(NativeContext context);

  // The look-up and the grant alone: Ok when the command may be called.
  Status admit(std::string_view command) const;

  // The whole route: admit, decode, scope, run.
  Result<CommandOutput> call(std::string_view command, const CommandInput& input) const;

  const NativeContext& context() const { return context_; }

 private:
  Result<CommandOutput> run(std::string_view command, const CommandInput& input) const;

  NativeContext context_;
};

}  // namespace calvero::shell
