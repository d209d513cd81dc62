#include "cli/app_session.h"

#include "core/store/matter_store.h"

#include <filesystem>
#include <utility>

namespace calvero::cli {

Result<CommandOutput> AppSession::invoke(std::string_view command, Json extra) const {
  CommandInput input;
  input.args = Json::object();
  input.args["workspace"] = workspace;
  for (auto& [key, value] : extra.items()) input.args[key] = std::move(value);
  auto output = app->invoke(command, input);
  if (output && !output->json_text.empty()) {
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
  own.values.insert({"data-dir", "workspace"});
  return own;
}

std::optional<AppSession> openAppSession(const Args& args, std::string* error) {
  std::optional<std::filesystem::path> data_dir;
  if (auto dir = args.option("data-dir")) data_dir = *dir;
  auto options = systemAppOptions(data_dir);
  if (!options) {
    *error = options.error().message;
    return std::nullopt;
  }
  AppSession session;
  session.workspace = args.option("workspace").value_or("firm");
  session.app = std::make_unique<App>(std::move(*options));
  return session;
}

std::optional<std::string> matterIdOf(const std::filesystem::path& data_dir, const std::string& workspace,
                                      const std::string& given, std::string* error) {
  auto summaries = MatterStore(data_dir).matterSummaries(workspace);
  if (!summaries) {
    *error = summaries.error().message;
    return std::nullopt;
  }
  for (const MatterSummary& m : *summaries) {
    if (m.no == given || m.id == given) return m.id;
  }
  *error = "no matter \"" + given + "\" in the " + workspace + " workspace";
  return std::nullopt;
}

}  // namespace calvero::cli
