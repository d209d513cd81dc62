// calvero transcript parse|render FILE|-: reads a transcript file (or
// standard input; text, WebVTT, SubRip, JSON or Word) and writes its lines as JSON or as numbered text.
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/intake/transcript.h"
#include "core/records/json.h"

namespace calvero::cli {
namespace {

constexpr const char* kUsage = "usage: calvero transcript parse|render FILE|-";

int runTranscript(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, {}, &error);
  if (!args) return usageError(error);
  const std::vector<std::string>& positional = args->positional();
  if (positional.size() != 2 || (positional[0] != "parse" && positional[0] != "render")) {
    return usageError(kUsage);
  }
  const auto input = readInput(positional[1], &error);
  if (!input) return fail(error);
  const auto text = transcriptFileText(*input);  // a Word file is read, not parsed as bytes
  if (!text) return fail(text.error().message);
  const std::vector<TranscriptLine> lines = parseTranscript(*text);
  if (positional[0] == "parse") {
    std::cout << stringify(toJson(lines), 2) << "\n";
  } else {
    std::cout << renderTranscript(lines) << "\n";
  }
  std::cout.flush();
  if (!std::cout) return fail("cannot write the output");
  return 0;
}

}  // namespace

CALVERO_COMMAND(Command{
    "transcript",
    "  calvero transcript parse FILE|-     the transcript's lines as JSON\n"
    "  calvero transcript render FILE|-    the numbered transcript text\n",
    20, runTranscript});

}  // namespace calvero::cli
