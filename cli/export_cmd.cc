// calvero export and calvero export-all: build a matter's bundle, or every
// matter of the workspace as one ZIP, save it into the deliverables folder
// (or the folder given with --out) and print the saved file's path. The
// command line never opens the file manager.
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "cli/app_session.h"
#include "cli/command.h"

namespace calvero::cli {
namespace {

// As openAppSession, saving into the folder given with --out.
std::optional<AppSession> openExportSession(const Args& args, std::string* error) {
  std::optional<std::filesystem::path> data_dir;
  if (auto dir = args.option("data-dir")) data_dir = *dir;
  auto options = systemAppOptions(data_dir, args.option("store"));
  if (!options) {
    *error = options.error().message;
    return std::nullopt;
  }
  if (auto out = args.option("out")) options->deliverables_dir = *out;
  AppSession session;
  session.workspace = args.option("workspace").value_or("firm");
  session.app = std::make_unique<App>(std::move(*options));
  return session;
}

int printPath(const Result<CommandOutput>& exported) {
  if (!exported) return fail(exported.error().message);
  std::cout << exported->value["path"].get<std::string>() << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

int runExport(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, workspaceOptions({.values = {"out"}}), &error);
  if (!args) return usageError(error);
  if (args->positional().size() != 1) {
    return usageError("usage: calvero export NO|ID [--out DIR] [--data-dir DIR] [--workspace W]");
  }
  const auto session = openExportSession(*args, &error);
  if (!session) return fail(error);
  const auto id = matterIdOf(*session, args->positional()[0], &error);
  if (!id) return fail(error);
  CommandInput input;
  input.args = {{"workspace", session->workspace}, {"id", *id}};
  return printPath(session->app->invoke("export_matter", input));
}

int runExportAll(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, workspaceOptions({.values = {"out"}}), &error);
  if (!args) return usageError(error);
  if (!args->positional().empty()) {
    return usageError("usage: calvero export-all [--out DIR] [--data-dir DIR] [--workspace W]");
  }
  const auto session = openExportSession(*args, &error);
  if (!session) return fail(error);
  CommandInput input;
  input.args = {{"workspace", session->workspace}};
  return printPath(session->app->invoke("export_all", input));
}

}  // namespace

CALVERO_COMMAND(Command{"export",
                        "  calvero export NO|ID [--out DIR]    save the matter bundle; print its path\n", 50,
                        runExport});
CALVERO_COMMAND(Command{"export-all",
                        "  calvero export-all [--out DIR]      save every matter as one ZIP; print its path\n",
                        51, runExportAll});

}  // namespace calvero::cli
