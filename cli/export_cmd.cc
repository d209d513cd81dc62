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

struct ExportSession {
  std::unique_ptr<App> app;
  std::filesystem::path data_dir;
  std::string workspace;
};

std::optional<ExportSession> openExportSession(const Args& args, std::string* error) {
  std::optional<std::filesystem::path> data_dir;
  if (auto dir = args.option("data-dir")) data_dir = *dir;
  auto options = systemAppOptions(data_dir, args.option("store"));
  if (!options) {
    *error = options.error().message;
    return std::nullopt;
  }
  if (auto out = args.option("out")) options->deliverables_dir = *out;
  ExportSession session;
  session.data_dir = options->data_dir;
  session.workspace = args.option("workspace").value_or("firm");
  session.app = std::make_unique<App>(std::move(*options));
  return session;
}

// The id of the matter given by its number ("CV-2026-0001") or its id. Reads
// the matter list without opening the workspace, which would count as the
// user having looked at it.
std::optional<std::string> matterIdOf(const ExportSession& s, const std::string& given, std::string* error) {
  CommandInput input;
  input.args = {{"workspace", s.workspace}};
  auto listed = s.app->invoke("list_matters", input);
  if (!listed) {
    *error = listed.error().message;
    return std::nullopt;
  }
  for (const Json& m : listed->value["matters"]) {
    if (m["no"] == given || m["id"] == given) return m["id"].get<std::string>();
  }
  *error = "no matter \"" + given + "\" in the " + s.workspace + " workspace";
  return std::nullopt;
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
