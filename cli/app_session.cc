#include "cli/app_session.h"

#include <filesystem>
#include <utility>

namespace calvero::cli {

Result<CommandOutput> AppSession::invoke(std::string_view command, Json extra) const {
  CommandInput input;
  input.args = Json::object();
  input.args["workspace"] = workspace;
  for (auto& [key, value] : extra.items()) input.args[key] = std::move(value);
  return app->invoke(command, input);
}

OptionSpec workspaceOptions(OptionSpec own) {
  own.values.insert({"data-dir", "store", "workspace"});
  return own;
}

std::optional<AppSession> openAppSession(const Args& args, std::string* error) {
  std::optional<std::filesystem::path> data_dir;
  if (auto dir = args.option("data-dir")) data_dir = *dir;
  auto options = systemAppOptions(data_dir, args.option("store"));
  if (!options) {
    *error = options.error().message;
    return std::nullopt;
  }
  AppSession session;
  session.workspace = args.option("workspace").value_or("firm");
  session.app = std::make_unique<App>(std::move(*options));
  return session;
}

}  // namespace calvero::cli
