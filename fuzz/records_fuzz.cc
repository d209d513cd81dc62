// The records' JSON reader on any text: parseJson, then every record reader
// on the value. What a reader accepts must come back unchanged through its
// JSON form, written out as text and read again, as a record does on its
// way through the store.
#include <cstddef>
#include <cstdint>

#include "core/records/json.h"
#include "fuzz/fuzz_support.h"

namespace {

using calvero::Json;

template <typename Read>
void roundTrips(const Json& value, Read read) {
  const auto record = read(value);
  if (!record) {
    FUZZ_CHECK(!record.error().message.empty());
    return;
  }
  const Json written = calvero::toJson(*record);
  const auto text = calvero::stringify(written);
  const auto parsed = calvero::parseJson(text);
  FUZZ_CHECK(parsed.has_value());
  const auto again = read(*parsed);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(calvero::toJson(*again) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace calvero;
  const auto parsed = parseJson(fuzz::asText(data, size));
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().message.empty());
    return 0;
  }
  (void)stringify(*parsed);
  (void)stringify(*parsed, 2);
  roundTrips(*parsed, [](const Json& j) { return intakeFromJson(j); });
  roundTrips(*parsed, [](const Json& j) { return matterFromJson(j); });
  roundTrips(*parsed, [](const Json& j) { return firmFromJson(j); });
  roundTrips(*parsed, [](const Json& j) { return transcriptLineFromJson(j); });
  roundTrips(*parsed, [](const Json& j) { return intakeAnalysisFromJson(j); });
  return 0;
}
