// The transcript analyser on a typical forty-line intake call, and on
// transcripts of 100 to 10,000 lines (the interview repeated with other
// names, numbers and days) to show that the time grows linearly.
#include <benchmark/benchmark.h>

#include "bench/typical_call.h"
#include "core/intake/analyser.h"

namespace {

constexpr const char* kStart = "2026-06-12T13:05:00.000Z";
constexpr const char* kZone = "America/New_York";

void BM_AnalyseTranscript(benchmark::State& state) {
  const auto lines = calvero::bench::typicalCall(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto analysis = calvero::analyseTranscript(lines, kStart, kZone);
    benchmark::DoNotOptimize(analysis);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_AnalyseTranscript)
    ->Arg(40)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
