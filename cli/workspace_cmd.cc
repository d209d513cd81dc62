// The workspace subcommands: open a workspace, list its matters, show one,
// and add a call by hand. Each runs through the app's command table.
#include <chrono>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app_session.h"
#include "core/intake/calendar.h"
#include "core/records/json.h"

namespace calvero::cli {
namespace {

int printJson(const Json& value) {
  std::cout << stringify(value, 2) << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

// Compact JSON text as printJson writes the same value, a piece at a time so
// that a long list is never held twice.
int printJsonText(std::string_view compact) {
  indentJson(compact, 2, [](std::string_view piece) { std::cout << piece; });
  std::cout << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

// The words parsed with the subcommand's options, when they hold as many
// positional words as it takes; else nullopt, with the usage error written.
std::optional<Args> parseWords(const std::vector<std::string>& words, const OptionSpec& own, size_t positional,
                               const char* usage) {
  std::string error;
  auto args = Args::parse(words, workspaceOptions(own), &error);
  if (!args) {
    usageError(error);
    return std::nullopt;
  }
  if (args->positional().size() != positional) {
    usageError(usage);
    return std::nullopt;
  }
  return args;
}

int runOpen(const std::vector<std::string>& words) {
  const auto args = parseWords(words, {}, 0, "usage: calvero open [--data-dir DIR] [--workspace W]");
  if (!args) return kUsageStatus;
  std::string error;
  auto s = openAppSession(*args, &error);
  if (!s) return fail(error);
  auto opened = s->invoke("open_workspace");
  if (!opened) return fail(opened.error().message);
  Json out = opened->value;
  const size_t count = out["matters"].size();
  out.erase("matters");
  out["matterCount"] = count;
  return printJson(out);
}

int runMatters(const std::vector<std::string>& words) {
  const auto args = parseWords(words, {.flags = {"json"}}, 0,
                               "usage: calvero matters [--json] [--data-dir DIR] [--workspace W]");
  if (!args) return kUsageStatus;
  std::string error;
  auto s = openAppSession(*args, &error);
  if (!s) return fail(error);
  // Listing is not opening: the window's "new since you last opened" marks
  // stay as they were.
  if (args->flag("json")) {
    // The list is written out as the app wrote it, never read into a Json
    // value: a workspace may hold many thousands of matters.
    auto listed = s->invokeForText("list_matters");
    if (!listed) return fail(listed.error().message);
    return printJsonText(memberJsonText(*listed, "matters"));
  }
  auto listed = s->invoke("list_matters");
  if (!listed) return fail(listed.error().message);
  const Json& matters = listed->value["matters"];
  for (const auto& m : matters) {
    std::cout << m["no"].get<std::string>() << "  " << m["createdAt"].get<std::string>().substr(0, 10)
              << "  " << std::left << std::setw(18) << m["status"].get<std::string>() << "  "
              << m["title"].get<std::string>();
    if (m["openConflicts"].get<int>() > 0) std::cout << "  [" << m["openConflicts"] << " open flag(s)]";
    std::cout << "\n";
  }
  std::cout << matters.size() << " matters\n";
  return 0;
}

int runShow(const std::vector<std::string>& words) {
  const auto args = parseWords(words, {}, 1, "usage: calvero show NO|ID [--data-dir DIR] [--workspace W]");
  if (!args) return kUsageStatus;
  std::string error;
  auto s = openAppSession(*args, &error);
  if (!s) return fail(error);
  const auto id = matterIdOf(*s, args->positional()[0], &error);
  if (!id) return fail(error);
  auto matter = s->invoke("get_matter", {{"id", *id}});
  if (!matter) return fail(matter.error().message);
  return printJson(matter->value["matter"]);
}

std::string currentMinute() {
  const auto now = std::chrono::time_point_cast<std::chrono::minutes>(std::chrono::system_clock::now());
  return formatInstant(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

constexpr const char* kAddCallUsage =
    "usage: calvero add-call FILE [--when INSTANT] [--caller-number N] [--recording FILE [--recording-type TYPE]] "
    "[--anyway] [--data-dir DIR] [--workspace W]";

int runAddCall(const std::vector<std::string>& words) {
  const auto args = parseWords(
      words, {.values = {"when", "caller-number", "recording", "recording-type"}, .flags = {"anyway"}}, 1,
      kAddCallUsage);
  if (!args) return kUsageStatus;
  // A type without a recording would be dropped without a word.
  if (args->option("recording-type") && !args->option("recording")) return usageError(kAddCallUsage);
  std::string error;
  auto s = openAppSession(*args, &error);
  if (!s) return fail(error);
  const auto file = readInput(args->positional()[0], &error);
  if (!file) return fail(error);
  // The file as Calvero reads it: a Word document's paragraphs, or its text.
  auto transcript = s->app->invoke("read_transcript_file", CommandInput{Json::object(), *file});
  if (!transcript) return fail(transcript.error().message);
  Json call = {{"transcript", transcript->value["text"]},
               {"startedAt", args->option("when").value_or(currentMinute())}};
  if (auto number = args->option("caller-number")) call["callerNumber"] = *number;
  if (args->flag("anyway")) call["anyway"] = true;
  std::string payload;
  if (auto recording = args->option("recording")) {
    const auto bytes = readInput(*recording, &error);
    if (!bytes) return fail(error);
    payload = *bytes;
    call["recordingName"] = std::filesystem::path(*recording).filename().string();
    if (auto type = args->option("recording-type")) call["recordingType"] = *type;
  }
  call["workspace"] = s->workspace;
  auto added = s->app->invoke("add_call", CommandInput{call, payload});
  if (!added) return fail(added.error().message);
  if (added->value.contains("warning")) {
    return fail(added->value["warning"].get<std::string>() + " Add --anyway to build the matter all the same.");
  }
  for (const auto& line : added->value["progress"]) std::cout << "  " << line.get<std::string>() << "\n";
  const Json& matter = added->value["matter"];
  std::cout << matter["no"].get<std::string>() << "  " << matter["title"].get<std::string>() << "\n";
  return 0;
}

constexpr const char* kCommon = "                                      (all take --data-dir DIR --store URL\n"
    "                                       --workspace firm|sample)\n";

}  // namespace

CALVERO_COMMAND(Command{"open",
                        "  calvero open                        open the workspace; print its summary\n", 40,
                        runOpen});
CALVERO_COMMAND(Command{"matters", "  calvero matters [--json]            the workspace's matters, newest first\n",
                        41, runMatters});
CALVERO_COMMAND(Command{"show", "  calvero show NO|ID                  one matter as JSON\n", 42, runShow});
CALVERO_COMMAND(Command{"add-call",
                        std::string("  calvero add-call FILE [--when INSTANT] [--caller-number N] [--recording FILE]\n"
                                    "                   [--recording-type TYPE] [--anyway]\n"
                                    "                                      build and store the matter of a call from a text,\n"
                                    "                                      WebVTT, SubRip, JSON or Word (.docx) transcript;\n"
                                    "                                      one that reads as no conversation is refused\n"
                                    "                                      unless --anyway is given\n") +
                            kCommon,
                        43, runAddCall});

}  // namespace calvero::cli
