// Export speed and memory.
//
// - The bundle of a typical matter (the example slip-and-fall call, no
//   recording): goal under 50 ms, with its two PDFs' sizes (the matter file
//   under 150 KB: font subsets, not whole fonts).
// - The bundle of that matter with a 20 MB recording, against zlib's level-6
//   raw deflate alone on the same bytes: goal within 1.3 times.
// - The all-matters export of 1,000 matters, handed over one at a time as
//   the store does, and through the app over a real workspace store: matters
//   per second, and the growth of the process's peak resident memory
//   (getrusage's maxrss) beside the archive's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app.h"
#include "core/intake/transcript.h"
#include "core/rules/matter_build.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"
#include "export/bundles.h"
#include "export/matter_documents.h"

namespace {

using namespace calvero;

constexpr size_t kRecordingSize = 20 * 1024 * 1024;
constexpr int kMatterCount = 1000;
const ExportMoment kMoment{1781269500000, {2026, 6, 12, 9, 5, 0}};

Firm benchFirm() {
  Firm firm;
  firm.id = "firm";
  firm.name = "Marsh & Cole";
  firm.state = "FL";
  firm.areas = {"personal-injury", "family", "criminal", "immigration"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  return firm;
}

// The matter a new intake builds from the example call.
const Matter& typicalMatter() {
  static const Matter matter = [] {
    std::ifstream in(std::string(CALVERO_SOURCE_DIR) + "/examples/slip-and-fall.vtt");
    const std::string vtt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Intake intake;
    intake.id = "upload-bench";
    intake.firmId = "firm";
    intake.source = "upload";
    intake.startedAt = "2026-06-10T18:30:00.000Z";
    intake.receivedAt = "2026-06-10T18:45:00.000Z";
    intake.callerNumber = "(786) 555-0112";
    intake.lines = parseTranscript(vtt);
    if (!intake.lines.empty()) intake.durationSecs = intake.lines.back().t;
    auto built = buildMatter(intake, benchFirm(), {}, "CV-2026-0001", "2026-06-10T18:45:00.000Z");
    return built ? *built : Matter{};
  }();
  return matter;
}

// Audio is already compressed: pseudo-random bytes stand in for it.
const std::string& recording() {
  static const std::string bytes = [] {
    std::string s(kRecordingSize, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < s.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (size_t k = 0; k < 8 && i + k < s.size(); ++k) s[i + k] = static_cast<char>(x >> (8 * k));
    }
    return s;
  }();
  return bytes;
}

BlobLoader recordingLoader() {
  // The store hands out a copy of the stored bytes; so does this loader.
  return [](std::string_view) -> Result<std::optional<std::string>> {
    return std::optional<std::string>(recording());
  };
}

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_MatterBundleTypical(benchmark::State& state) {
  const Matter& matter = typicalMatter();
  const BlobLoader none = [](std::string_view) -> Result<std::optional<std::string>> {
    return std::optional<std::string>();
  };
  size_t size = 0;
  for (auto _ : state) {
    auto zip = buildMatterBundle(matter, benchFirm(), none, kMoment);
    if (!zip) {
      state.SkipWithError(zip.error().message.c_str());
      return;
    }
    size = zip->size();
    benchmark::DoNotOptimize(zip->data());
  }
  state.counters["zip_KB"] = static_cast<double>(size) / 1024;
  const auto file = buildMatterFile(matter, benchFirm(), kMoment.utc_ms);
  const auto transcript = buildTranscriptPdf(matter, benchFirm(), kMoment.utc_ms);
  if (file && transcript) {
    state.counters["matter_file_KB"] = static_cast<double>(file->size()) / 1024;
    state.counters["transcript_KB"] = static_cast<double>(transcript->size()) / 1024;
  }
}
BENCHMARK(BM_MatterBundleTypical)->Unit(benchmark::kMillisecond);

void BM_MatterBundleWithRecording(benchmark::State& state) {
  Matter matter = typicalMatter();
  matter.documents = {MatterDocument{"rec", "call.m4a", "audio/mp4", static_cast<int64_t>(kRecordingSize), "rec",
                                     "2026-06-10T18:45:00.000Z", "recording"}};
  const BlobLoader loader = recordingLoader();
  (void)recording();
  for (auto _ : state) {
    auto zip = buildMatterBundle(matter, benchFirm(), loader, kMoment);
    if (!zip) {
      state.SkipWithError(zip.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(zip->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecordingSize));
}
BENCHMARK(BM_MatterBundleWithRecording)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// zlib alone: with `fresh` the bytes are first copied out (as the store
// hands them out) and the output buffer is a new one each time, as in a real
// export; without it both buffers are reused and already in memory.
void zlibLevel6(benchmark::State& state, bool fresh) {
  const std::string& stored = recording();
  std::string reused_out(compressBound(static_cast<uLong>(stored.size())), '\0');
  for (auto _ : state) {
    const std::string copy = fresh ? stored : std::string();
    const std::string& data = fresh ? copy : stored;
    std::string fresh_out;
    if (fresh) fresh_out.resize(compressBound(static_cast<uLong>(data.size())));
    std::string& out = fresh ? fresh_out : reused_out;
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      state.SkipWithError("deflateInit2 failed");
      return;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stored.size()));
}
void BM_ZlibLevel6OnTheRecording(benchmark::State& state) { zlibLevel6(state, false); }
void BM_ZlibLevel6OnTheRecordingFreshBuffers(benchmark::State& state) { zlibLevel6(state, true); }
BENCHMARK(BM_ZlibLevel6OnTheRecording)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibLevel6OnTheRecordingFreshBuffers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The k-th of 1,000 matters: the typical one under its own id and number.
Matter nthMatter(int k) {
  Matter m = typicalMatter();
  char no[32];
  std::snprintf(no, sizeof no, "CV-2026-%04d", k + 1);
  m.no = no;
  m.id = m.id + "-" + std::to_string(k);
  return m;
}

void BM_AllMattersExport(benchmark::State& state) {
  const long before = peakRssKb();
  size_t size = 0;
  const BlobLoader none = [](std::string_view) -> Result<std::optional<std::string>> {
    return std::optional<std::string>();
  };
  for (auto _ : state) {
    int next = 0;
    const MatterSource source = [&]() -> Result<std::optional<Matter>> {
      if (next == kMatterCount) return std::optional<Matter>();
      return std::optional<Matter>(nthMatter(next++));
    };
    auto zip = buildAllMattersExport(source, benchFirm(), none, kMoment);
    if (!zip) {
      state.SkipWithError(zip.error().message.c_str());
      return;
    }
    size = zip->size();
    benchmark::DoNotOptimize(zip->data());
  }
  state.SetItemsProcessed(state.iterations() * kMatterCount);
  state.counters["zip_MB"] = static_cast<double>(size) / 1024 / 1024;
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peakRssKb() - before) / 1024;
}
BENCHMARK(BM_AllMattersExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same through the app: 1,000 matters in a workspace store on disk,
// read one at a time, the archive saved into a folder.
void BM_AppExportAll(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("calvero-export-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  // Filled a few matters at a time, so that the peak memory measured below
  // is the export's, not the filling's.
  for (int k = 0; k < kMatterCount; k += 50) {
    std::vector<Matter> batch;
    for (int i = k; i < k + 50 && i < kMatterCount; ++i) batch.push_back(nthMatter(i));
    if (!SqliteMatterStore(dir / "data").insertMatters("firm", batch)) {
      state.SkipWithError("cannot fill the store");
      return;
    }
  }
  AppOptions options;
  options.data_dir = dir / "data";
  options.credentials = std::make_shared<MemoryCredentialStore>();
  options.now_ms = [] { return int64_t{1781269500000}; };
  options.local_year = [](int64_t) { return 2026; };
  options.deliverables_dir = dir / "out";
  App app(options);
  CommandInput input;
  input.args = {{"workspace", "firm"}};
  (void)app.invoke("open_workspace", input);
  const long before = peakRssKb();
  size_t count = 0;
  for (auto _ : state) {
    auto out = app.invoke("export_all", input);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      break;
    }
    count = out->value["count"].get<size_t>();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["matters"] = static_cast<double>(count);
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peakRssKb() - before) / 1024;
  std::error_code ignored;
  if (fs::exists(dir / "out")) {
    for (const auto& e : fs::directory_iterator(dir / "out")) {
      state.counters["zip_MB"] = static_cast<double>(fs::file_size(e.path(), ignored)) / 1024 / 1024;
    }
  }
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_AppExportAll)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
