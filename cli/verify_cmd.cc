// calvero verify: checks an exported bundle against its manifest. One line
// per entry ("{path}: ok" or what differs), then the verdict; the exit
// status is 0 only when the bundle is intact, 1 when it is not (or cannot be
// read at all, said on standard error).
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "export/bundle_check.h"

namespace calvero::cli {
namespace {

int runVerify(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, {}, &error);
  if (!args) return usageError(error);
  if (args->positional().size() != 1) return usageError("usage: calvero verify BUNDLE.zip");
  const auto report = checkBundleFile(args->positional()[0]);
  if (!report) return fail(report.error().message);
  for (const EntryFinding& entry : report->entries) std::cout << entry.line << "\n";
  std::cout << report->verdict << "\n";
  std::cout.flush();
  if (!std::cout) return fail("cannot write the output");
  return report->intact ? 0 : 1;
}

}  // namespace

CALVERO_COMMAND(Command{"verify",
                        "  calvero verify BUNDLE.zip           check a bundle against its manifest\n", 53,
                        runVerify});

}  // namespace calvero::cli
