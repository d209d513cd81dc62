// calvero calendar: the candidate deadlines of every open matter (or of one
// matter) as an iCalendar file for the lawyer's calendar application. Saved
// into the deliverables folder, or to the file given with --out ("-" for
// standard output); the saved file's path is printed. Each file is recorded
// in the workspace, so that the next one updates or cancels what this one
// put into a calendar (export/deadline_calendar.h).
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/app_session.h"
#include "cli/command.h"
#include "export/bytes.h"
#include "export/delivery.h"

namespace calvero::cli {
namespace {

constexpr const char* kUsage =
    "usage: calvero calendar [--out FILE] [--matter NO|ID] [--data-dir DIR] [--workspace W]";

// Writes the file as a deliverable is written (replaced whole, readable by
// the user alone); "-" is standard output.
int writeOut(const std::string& out, const std::string& bytes) {
  if (out == "-") {
    std::cout << bytes;
    std::cout.flush();
    return std::cout ? 0 : fail("cannot write the output");
  }
  const std::filesystem::path path = std::filesystem::absolute(out).lexically_normal();
  FileScope scope;
  scope.allow(path.parent_path(), "*");
  if (Status s = writeFileReplacing(scope, path, asBytes(bytes)); !s) return fail(s.error().message);
  std::cout << path.string() << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

int runCalendar(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, workspaceOptions({.values = {"out", "matter"}}), &error);
  if (!args) return usageError(error);
  if (!args->positional().empty()) return usageError(kUsage);
  const auto session = openAppSession(*args, &error);
  if (!session) return fail(error);
  Json extra = Json::object();
  if (const auto given = args->option("matter")) {
    const auto id = matterIdOf(*session, *given, &error);
    if (!id) return fail(error);
    extra["id"] = *id;
  }
  const auto out = args->option("out");
  extra["deliver"] = !out.has_value();
  const auto written = session->invoke("export_calendar", extra);
  if (!written) return fail(written.error().message);
  if (out) return writeOut(*out, written->bytes.value_or(""));
  std::cout << written->value["path"].get<std::string>() << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

}  // namespace

CALVERO_COMMAND(Command{"calendar",
                        "  calvero calendar [--out FILE] [--matter NO|ID]\n"
                        "                                      the candidate deadlines of the open matters\n"
                        "                                      (or of one) as an iCalendar file; print its path\n",
                        52, runCalendar});

}  // namespace calvero::cli
