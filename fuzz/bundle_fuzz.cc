// The bundle check on any bytes: whatever a file holds, the check gives a
// report with a one-line verdict, never a crash, and calls a bundle intact
// only when every entry it lists read back as the manifest says. Small limits
// keep each run fast (and make a zip bomb reach them).
#include <cstddef>
#include <cstdint>

#include "export/bundle_check.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace calvero;
  BundleCheckLimits limits;
  limits.max_entries = 256;
  limits.max_manifest_bytes = 1 << 16;
  limits.max_total_bytes = 1 << 22;
  const BundleReport report = checkBundleBytes(fuzz::asText(data, size), limits);
  FUZZ_CHECK(!report.verdict.empty());
  FUZZ_CHECK(report.verdict.find('\n') == std::string::npos);
  bool all_match = true;
  for (const EntryFinding& entry : report.entries) {
    FUZZ_CHECK(!entry.line.empty());
    FUZZ_CHECK(entry.line.find('\n') == std::string::npos);
    all_match = all_match && (entry.state == EntryState::kOk || entry.state == EntryState::kManifest);
  }
  FUZZ_CHECK(!report.intact || (all_match && !report.entries.empty()));
  return 0;
}
