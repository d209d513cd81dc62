/*
 * Opens an App from the command line's --data-dir and --store options and runs its commands with
 * the session's workspace added to every argument object. openAppSession must succeed before
 * invoke or invokeForText can be called, and matterIdOf builds on invoke to turn a matter number
 * into an id.
 */
#include "cli/app_session.h"

#include <filesystem>
#include <utility>

namespace calvero::cli {

Result<CommandOutput> AppSession::invoke(std::string_view command, Json extra) const {
  CommandInput input;
  input.args = Json::object();
  input.args["workspace"] = workspace;
  // Keys of extra are copied after the workspace, so an extra "workspace" replaces it.
  for (auto& [key, value] : extra.items()) input.args[key] = std::move(value);
  auto output = app->invoke(command, input);
  if (output && !output->json_text.empty()) {
    // A result that came as JSON text is parsed into value and the text dropped, so callers read
    // value alone.
    output->value = resultJson(*output);
    output->json_text.clear();
  }
  return output;
}

Result<std::string> AppSession::invokeForText(std::string_view command) const {
  CommandInput input;
  input.args = Json::object();
  input.args["workspace"] = workspace;
  auto output = app->invoke(command, input);
  if (!output) return output.error();
  return resultJsonText(*output);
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

std::optional<std::string> matterIdOf(const AppSession& s, const std::string& given, std::string* error) {
  auto listed = s.invoke("list_matters");
  if (!listed) {
    *error = listed.error().message;
    return std::nullopt;
  }
  for (const Json& m : listed->value["matters"]) {
    // The first matter whose number or id equals the given text wins.
    if (m["no"] == given || m["id"] == given) return m["id"].get<std::string>();
  }
  *error = "no matter \"" + given + "\" in the " + s.workspace + " workspace";
  return std::nullopt;
}

}  // namespace calvero::cli
