// calvero analyse FILE|- --start INSTANT [--zone ZONE]: reads a transcript
// file (or standard input) and writes the analysis of the call as JSON.
// Without --zone the call is read in the zone of the workspace's firm
// profile (--data-dir, --workspace).
#include <iostream>
#include <string>
#include <vector>

#include "cli/app_session.h"
#include "cli/command.h"
#include "core/intake/analyser.h"
#include "core/intake/transcript.h"
#include "core/records/json.h"

namespace calvero::cli {
namespace {

constexpr const char* kUsage = "usage: calvero analyse FILE|- --start INSTANT [--zone ZONE]";

// The zone of the workspace's firm profile (--data-dir, --workspace).
std::optional<std::string> firmZone(const Args& args, std::string* error) {
  auto session = openAppSession(args, error);
  if (!session) return std::nullopt;
  auto firm = session->invoke("get_firm");
  if (!firm) {
    *error = firm.error().message;
    return std::nullopt;
  }
  return firm->value["firm"]["timezone"].get<std::string>();
}

int runAnalyse(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, workspaceOptions({.values = {"start", "zone"}}), &error);
  if (!args) return usageError(error);
  const auto start = args->option("start");
  if (args->positional().size() != 1 || !start) return usageError(kUsage);
  std::optional<std::string> zone = args->option("zone");
  if (!zone) zone = firmZone(*args, &error);
  if (!zone) return fail(error);

  const auto input = readInput(args->positional()[0], &error);
  if (!input) return fail(error);
  const auto text = transcriptFileText(*input);
  if (!text) return fail(text.error().message);
  const auto analysis = analyseTranscript(parseTranscript(*text), *start, *zone);
  if (!analysis) return fail(analysis.error().message);
  std::cout << stringify(toJson(*analysis), 2) << "\n";
  std::cout.flush();
  if (!std::cout) return fail("cannot write the output");
  return 0;
}

}  // namespace

CALVERO_COMMAND(Command{
    "analyse",
    "  calvero analyse FILE|- --start INSTANT [--zone ZONE]\n"
    "                                      the analysis of a call as JSON\n",
    25, runAnalyse});

}  // namespace calvero::cli
