// calvero build INTAKE.json --firm FIRM.json [--matters MATTERS.json]
//   --number NO [--now INSTANT]: builds the matter of one intake against the
// given matters and writes it as JSON. Nothing is stored.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/intake/calendar.h"
#include "core/records/json.h"
#include "core/rules/matter_build.h"

namespace calvero::cli {
namespace {

constexpr const char* kUsage =
    "usage: calvero build INTAKE.json --firm FIRM.json [--matters MATTERS.json] --number NO [--now INSTANT]";

// The JSON document in a file; on failure nullopt and a one-line `error`.
std::optional<Json> readJson(const std::string& path, std::string* error) {
  // A read error already names the path through readInput; a parse error gets it added below.
  const auto text = readInput(path, error);
  if (!text) return std::nullopt;
  auto j = parseJson(*text);
  if (!j) {
    *error = path + " " + j.error().message;
    return std::nullopt;
  }
  return std::move(*j);
}

// Reads a record with `read`, naming the file in the error.
template <typename T, typename Read>
std::optional<T> readRecordFile(const std::string& path, Read read, std::string* error) {
  const auto j = readJson(path, error);
  if (!j) return std::nullopt;
  // read is a record reader such as intakeFromJson or firmFromJson that returns a result carrying
  // an error.
  auto record = read(*j);
  if (!record) {
    *error = path + ": " + record.error().message;
    return std::nullopt;
  }
  return std::move(*record);
}

std::optional<std::vector<Matter>> readMatters(const std::string& path, std::string* error) {
  const auto j = readJson(path, error);
  if (!j) return std::nullopt;
  // JSON other than an array, such as {}, is refused before any element is read.
  if (!j->is_array()) {
    *error = path + " does not hold a list of matters";
    return std::nullopt;
  }
  std::vector<Matter> matters;
  for (const auto& item : *j) {
    auto matter = matterFromJson(item);
    // The first element that is not a valid matter ends the read; no partial list is returned.
    if (!matter) {
      *error = path + ": " + matter.error().message;
      return std::nullopt;
    }
    matters.push_back(std::move(*matter));
  }
  return matters;
}

// The instant of building: --now, written as Calvero writes instants, or the
// clock.
std::optional<std::string> buildInstant(const Args& args, std::string* error) {
  if (const auto now = args.option("now")) {
    // --now is parsed to milliseconds and formatted again, so 2026-06-13T02:00:00Z comes out as
    // 2026-06-13T02:00:00.000Z.
    const auto millis = parseInstant(*now);
    if (!millis) {
      *error = millis.error().message;
      return std::nullopt;
    }
    return formatInstant(*millis);
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The clock's time since the epoch truncated to whole milliseconds, the unit formatInstant
  // takes.
  return formatInstant(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

int runBuild(const std::vector<std::string>& words) {
  std::string error;
  // Only build's own options: no workspace is opened, so --data-dir, --store and --workspace are
  // refused as unknown.
  const auto args = Args::parse(words, {.values = {"firm", "matters", "number", "now"}}, &error);
  if (!args) return usageError(error);
  const auto firm_path = args->option("firm");
  const auto number = args->option("number");
  // Exactly one positional word, the intake file, plus --firm and --number, or status 2.
  if (args->positional().size() != 1 || !firm_path || !number) return usageError(kUsage);

  // The intake, the firm, the matters and then the instant are read in turn; the first failure
  // ends the command with status 1.
  const auto intake = readRecordFile<Intake>(args->positional()[0], intakeFromJson, &error);
  if (!intake) return fail(error);
  const auto firm = readRecordFile<Firm>(*firm_path, firmFromJson, &error);
  if (!firm) return fail(error);
  // Without --matters the list stays empty and the matter is built against no stored matters.
  std::vector<Matter> matters;
  if (const auto matters_path = args->option("matters")) {
    auto read = readMatters(*matters_path, &error);
    if (!read) return fail(error);
    matters = std::move(*read);
  }
  const auto now = buildInstant(*args, &error);
  if (!now) return fail(error);

  const auto matter = buildMatter(*intake, *firm, matters, *number, *now);
  if (!matter) return fail(matter.error().message);
  std::cout << stringify(toJson(*matter), 2) << "\n";
  std::cout.flush();
  // Checked after the flush, so a write to standard output that failed is reported instead of
  // returning 0.
  if (!std::cout) return fail("cannot write the output");
  return 0;
}

}  // namespace

CALVERO_COMMAND(Command{
    "build",
    "  calvero build INTAKE.json --firm FIRM.json [--matters MATTERS.json] --number NO [--now INSTANT]\n"
    "                                      the matter of one intake as JSON (nothing stored)\n",
    26, runBuild});

}  // namespace calvero::cli
