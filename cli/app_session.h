// The App behind a workspace subcommand: every such subcommand takes
// "--data-dir DIR" (default: CALVERO_DATA_DIR or the XDG data folder),
// "--store URL" (default: CALVERO_STORE, else this computer's setting, else
// the SQLite files in the data folder) and "--workspace firm|sample"
// (default "firm") and runs through the app's one command table, with the
// system keyring, clock and time zone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "cli/command.h"

namespace calvero::cli {

struct AppSession {
  std::unique_ptr<App> app;
  std::string workspace;

  // invoke(command, {"workspace": workspace, …extra}).
  Result<CommandOutput> invoke(std::string_view command, Json extra = Json::object()) const;
  // invoke(command, {"workspace": workspace}), its JSON result as compact
  // text, for results too long to be worth reading into a Json value.
  Result<std::string> invokeForText(std::string_view command) const;
};

// --data-dir, --store and --workspace, with the subcommand's own options.
OptionSpec workspaceOptions(OptionSpec own = {});

// On failure returns nullopt and sets `error` to a one-line message.
std::optional<AppSession> openAppSession(const Args& args, std::string* error);

// The id of the matter given by its number ("CV-2026-0001") or its id. Reads
// the matter list without opening the workspace, which would count as the
// user having looked at it. On failure returns nullopt and sets `error`.
std::optional<std::string> matterIdOf(const AppSession& s, const std::string& given, std::string* error);

}  // namespace calvero::cli
