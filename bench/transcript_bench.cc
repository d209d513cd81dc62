// Transcript import throughput on generated WebVTT and JSON calls, named
// dialogues and Word files of 100 KB, 1 MB and 10 MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/intake/transcript.h"
#include "core/intake/word_test_files.h"

namespace {

const char* const kSentences[] = {
    "Thank you for calling the intake line, can I have your full name please?",
    "My name is Dana Whitfield and I slipped on a wet floor at the grocery store.",
    "When did this happen, and did anyone from the store see you fall?",
    "It was last Tuesday around six in the evening; the manager came over right away.",
    "Were you hurt? Have you seen a doctor or gone to the emergency room?",
    "I went to Jackson Memorial that night, my wrist is fractured and my back hurts.",
};

std::string clock(int millis) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", millis / 3600000,
                millis / 60000 % 60, millis / 1000 % 60, millis % 1000);
  return buffer;
}

// Cues with voice tags, plain cues and wrapped second lines, as exported by
// common captioning tools.
std::string makeWebVtt(size_t bytes) {
  std::string out = "WEBVTT\n\n";
  for (int cue = 1; out.size() < bytes; ++cue) {
    const int start = cue * 4500;
    out += std::to_string(cue) + "\n" + clock(start) + " --> " + clock(start + 4000) + "\n";
    const char* sentence = kSentences[cue % 6];
    switch (cue % 3) {
      case 0: out += std::string("<v ") + (cue % 2 ? "Caller>" : "Agent>") + sentence; break;
      case 1: out += sentence; break;
      default: out += std::string(sentence) + "\nand then a wrapped second line of the cue"; break;
    }
    out += "\n\n";
  }
  return out;
}

std::string makeJson(size_t bytes) {
  std::string out = "{\"call_id\":\"c_123\",\"transcript\":[";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ",\n";
    out += std::string("{\"role\":\"") + (i % 2 ? "user" : "agent") + "\",\"message\":\"" +
           kSentences[i % 6] + "\",\"time_in_call_secs\":" + std::to_string(i * 4.5) + "}";
  }
  out += "]}";
  return out;
}

// Speaker headers with the words below them, as meeting-notes services
// export a call: every piece is looked at twice, once to tell the dialogue
// and once to read it.
std::string makeNamedDialogue(size_t bytes) {
  std::string out;
  for (int turn = 0; out.size() < bytes; ++turn) {
    const int second = turn * 4;
    out += std::string(turn % 2 ? "Maria Gonzalez" : "Dana Ruiz") + "  " + std::to_string(second / 60) +
           ":" + (second % 60 < 10 ? "0" : "") + std::to_string(second % 60) + "\n" +
           kSentences[turn % 6] + "\n\n";
  }
  return out;
}

void run(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    auto lines = calvero::parseTranscript(input);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}

void BM_ParseTranscriptWebVtt(benchmark::State& state) {
  run(state, makeWebVtt(static_cast<size_t>(state.range(0))));
}
void BM_ParseTranscriptJson(benchmark::State& state) {
  run(state, makeJson(static_cast<size_t>(state.range(0))));
}

void BM_ParseTranscriptNamedDialogue(benchmark::State& state) {
  run(state, makeNamedDialogue(static_cast<size_t>(state.range(0))));
}

// A Word file's text read and parsed, as the dialog and add-call do.
void BM_ReadWordTranscript(benchmark::State& state) {
  const std::string file =
      calvero::testing::wordFileOfLines(makeNamedDialogue(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    auto text = calvero::transcriptFileText(file);
    auto lines = calvero::parseTranscript(*text);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_ParseTranscriptWebVtt)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTranscriptJson)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTranscriptNamedDialogue)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);
// Within the 20 MB that a Word file's text part may unpack to.
BENCHMARK(BM_ReadWordTranscript)->Arg(100 << 10)->Arg(1 << 20)->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
