// Building the matter of a typical forty-line intake call against an empty
// workspace: analysis, deadlines, qualification, escalations, the conflict
// check, summary, next action and timeline.
#include <benchmark/benchmark.h>

#include "bench/typical_call.h"
#include "core/rules/matter_build.h"

namespace {

void BM_BuildMatter(benchmark::State& state) {
  calvero::Intake intake;
  intake.id = "call_01J0BENCH0001";
  intake.firmId = "firm";
  intake.source = "voice-line";
  intake.startedAt = "2026-06-13T01:05:00.000Z";
  intake.receivedAt = "2026-06-13T01:09:30.000Z";
  intake.callerNumber = "(786) 555-0112";
  intake.durationSecs = 180;
  intake.lines = calvero::bench::typicalCall(40);
  calvero::Firm firm;
  firm.id = "firm";
  firm.name = "Example Law Group";
  firm.state = "FL";
  firm.areas = {"personal-injury", "family", "criminal", "immigration"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  const std::vector<calvero::Matter> workspace;
  for (auto _ : state) {
    auto matter = calvero::buildMatter(intake, firm, workspace, "CV-2026-0001", "2026-06-13T02:00:00.000Z");
    benchmark::DoNotOptimize(matter);
  }
}

BENCHMARK(BM_BuildMatter)->Unit(benchmark::kMicrosecond);

}  // namespace
