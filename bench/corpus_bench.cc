// Per-call timings over a folder of real or made-up calls.
//
//   CALVERO_BENCH_CORPUS=DIR build/bench/calvero_bench --benchmark_filter=Corpus
//
// DIR holds cases.json, a list of {"file", "startedAt", "zone"}, and the
// transcript files it names (text, WebVTT, SubRip, JSON or Word, read as
// `calvero transcript parse` reads them). Without the variable the calls in
// bench/corpus are used.
//
// Each iteration handles ONE call, taking the calls in turn, so the time
// reported is the mean time of a call of the corpus:
//   BM_CorpusParse    the file's bytes to numbered lines
//   BM_CorpusAnalyse  parse, then the analysis at the call's start and zone
//   BM_CorpusBuild    parse, then the whole matter build against the sample
//                     workspace's matters for the sample firm (its time zone
//                     set to the call's), numbered CV-2026-0031, built at
//                     the call's start
// Reading the files and the sample workspace happens once, outside the
// timed loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sample_workspace.h"
#include "core/intake/analyser.h"
#include "core/intake/transcript.h"
#include "core/rules/matter_build.h"

namespace calvero {
namespace {

struct CorpusCall {
  std::string name;
  std::string bytes;
  std::string started_at;
  std::string zone;
};

struct Corpus {
  std::vector<CorpusCall> calls;
  size_t total_bytes = 0;
  std::string error;  // why the corpus could not be read; empty when it was
};

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string corpusDir() {
  const char* dir = std::getenv("CALVERO_BENCH_CORPUS");
  if (dir != nullptr && *dir != '\0') return dir;
  return std::string(CALVERO_SOURCE_DIR) + "/bench/corpus";
}

Corpus readCorpus(const std::string& dir) {
  Corpus corpus;
  const auto list = readFile(dir + "/cases.json");
  if (!list) {
    corpus.error = "cannot read " + dir + "/cases.json";
    return corpus;
  }
  const auto cases = nlohmann::json::parse(*list, nullptr, false);
  if (!cases.is_array() || cases.empty()) {
    corpus.error = dir + "/cases.json is no list of cases";
    return corpus;
  }
  for (const auto& c : cases) {
    if (!c.is_object() || !c.contains("file") || !c["file"].is_string() || !c.contains("startedAt") ||
        !c["startedAt"].is_string() || !c.contains("zone") || !c["zone"].is_string()) {
      corpus.error = "a case in " + dir + "/cases.json lacks file, startedAt or zone";
      return corpus;
    }
    const std::string name = c["file"].get<std::string>();
    auto bytes = readFile(dir + "/" + name);
    if (!bytes) {
      corpus.error = "cannot read " + dir + "/" + name;
      return corpus;
    }
    corpus.total_bytes += bytes->size();
    corpus.calls.push_back(CorpusCall{name, std::move(*bytes), c["startedAt"].get<std::string>(),
                                      c["zone"].get<std::string>()});
  }
  return corpus;
}

const Corpus& corpus() {
  static const Corpus kCorpus = readCorpus(corpusDir());
  return kCorpus;
}

std::vector<TranscriptLine> parseCall(const CorpusCall& call) {
  auto text = transcriptFileText(call.bytes);
  if (!text) return {};
  return parseTranscript(*text);
}

// Runs `handle` on one call per iteration, in turn; false from `handle`
// stops the benchmark with the call's name.
template <typename Handle>
void eachCall(benchmark::State& state, Handle&& handle) {
  const Corpus& c = corpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    const CorpusCall& call = c.calls[next];
    if (!handle(call)) {
      state.SkipWithError(("cannot handle " + call.name).c_str());
      return;
    }
    next = next + 1 == c.calls.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // The mean size of a call, so that bytes per second compare with the
  // import benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.total_bytes / c.calls.size()));
  state.counters["calls"] = static_cast<double>(c.calls.size());
}

void BM_CorpusParse(benchmark::State& state) {
  eachCall(state, [](const CorpusCall& call) {
    auto lines = parseCall(call);
    benchmark::DoNotOptimize(lines);
    return true;
  });
}

void BM_CorpusAnalyse(benchmark::State& state) {
  eachCall(state, [](const CorpusCall& call) {
    auto analysis = analyseTranscript(parseCall(call), call.started_at, call.zone);
    benchmark::DoNotOptimize(analysis);
    return analysis.has_value();
  });
}

void BM_CorpusBuild(benchmark::State& state) {
  static const std::vector<Matter> kMatters = sampleMatters();
  Firm firm = sampleFirm();
  eachCall(state, [&](const CorpusCall& call) {
    Intake intake;
    intake.id = "call_corpus";
    intake.firmId = firm.id;
    intake.source = "upload";
    intake.startedAt = call.started_at;
    intake.receivedAt = call.started_at;
    intake.lines = parseCall(call);
    firm.timezone = call.zone;
    auto matter = buildMatter(intake, firm, kMatters, "CV-2026-0031", call.started_at);
    benchmark::DoNotOptimize(matter);
    return matter.has_value();
  });
}

BENCHMARK(BM_CorpusParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorpusAnalyse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorpusBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace calvero
