// The analyser on any transcript. The input is a transcript as a user would
// paste it; when its first line is "@INSTANT ZONE" the call's start and the
// firm's time zone are taken from it. Every fact the analysis gives must cite
// lines of the transcript, and the analysis must survive its JSON form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/intake/analyser.h"
#include "core/intake/transcript.h"
#include "core/records/json.h"
#include "fuzz/fuzz_support.h"

namespace {

using calvero::CiteList;

void checkCites(const CiteList& cites, size_t line_count) {
  for (const int n : cites) FUZZ_CHECK(n >= 1 && static_cast<size_t>(n) <= line_count);
}

void checkCites(const std::optional<CiteList>& cites, size_t line_count) {
  if (cites) checkCites(*cites, line_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace calvero;
  std::string_view input = fuzz::asText(data, size);
  std::string started_at = "2026-06-12T13:05:00.000Z";
  std::string zone = "America/New_York";
  if (!input.empty() && input.front() == '@') {
    const size_t end = input.find('\n');
    const std::string_view head = input.substr(1, end == std::string_view::npos ? end : end - 1);
    const size_t space = head.find(' ');
    started_at = std::string(head.substr(0, space));
    zone = space == std::string_view::npos ? "" : std::string(head.substr(space + 1));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  const auto lines = parseTranscript(input);
  const auto analysis = analyseTranscript(lines, started_at, zone);
  if (!analysis) return 0;

  const size_t count = lines.size();
  const IntakeFacts& f = analysis->facts;
  for (const auto* cites : {&f.clientNameCite, &f.phoneCite, &f.emailCite, &f.narrativeCite,
                            &f.locationCite, &f.treatmentCite, &f.policeReportCite,
                            &f.custodyCite, &f.priorCounselCite, &f.callbackCite,
                            &f.incidentTypeCite}) {
    checkCites(*cites, count);
  }
  for (const Injury& injury : f.injuries) checkCites(injury.cite, count);
  for (const Party& party : analysis->parties) {
    FUZZ_CHECK(!party.name.empty());
    checkCites(party.cite, count);
  }
  for (const DateMention& date : analysis->dates) checkCites(date.cite, count);
  checkCites(analysis->areaCite, count);

  const Json written = toJson(*analysis);
  const auto read = intakeAnalysisFromJson(written);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(toJson(*read) == written);
  return 0;
}
