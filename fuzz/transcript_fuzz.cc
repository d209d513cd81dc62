// Transcript import of any bytes: JSON documents, WebVTT, SubRip and plain
// text alike go through parseTranscript, which must return numbered,
// trimmed, non-empty lines of either side with sane times.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/base/text.h"
#include "core/intake/transcript.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace calvero;
  const auto lines = parseTranscript(fuzz::asText(data, size));
  for (size_t i = 0; i < lines.size(); ++i) {
    const TranscriptLine& line = lines[i];
    FUZZ_CHECK(line.n == static_cast<int>(i) + 1);
    FUZZ_CHECK(line.speaker == "agent" || line.speaker == "caller");
    FUZZ_CHECK(!line.text.empty());
    FUZZ_CHECK(text::trim(line.text) == line.text);
    if (line.t) FUZZ_CHECK(std::isfinite(*line.t) && *line.t >= 0);
    (void)formatCallClock(line.t.value_or(0));
  }
  // Numbering what is already numbered changes nothing.
  const auto again = numberLines(lines);
  FUZZ_CHECK(again.size() == lines.size());
  for (size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK(again[i].text == lines[i].text);
  (void)renderTranscript(lines);
  return 0;
}
