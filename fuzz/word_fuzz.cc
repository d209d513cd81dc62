// Word documents of any bytes: transcriptFileText either refuses the file
// with a message or gives UTF-8 text, which then reads as transcript lines.
// The reader's limits (entries, unpacked size, depth) keep each run small.
#include <cstddef>
#include <cstdint>

#include "core/base/text.h"
#include "core/intake/transcript.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace calvero;
  const auto text = transcriptFileText(fuzz::asText(data, size));
  if (!text) {
    FUZZ_CHECK(!text.error().message.empty());
    return 0;
  }
  FUZZ_CHECK(text::isValidUtf8(*text));
  const auto lines = parseTranscript(*text);
  for (size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK(!lines[i].text.empty());
  return 0;
}
