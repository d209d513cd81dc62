// ZIP writing throughput: a 20 MB compressible buffer deflated through the
// ZIP writer against zlib's level-6 raw deflate alone. The writer also
// computes the CRC-32 and writes the headers; the goal is to stay within 1.3
// times the bare deflate. (The archive's capacity is reserved address space,
// committed only as written, so it says nothing about memory and is not
// reported.)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "export/zip_writer.h"

namespace {

constexpr size_t kSize = 20 * 1024 * 1024;

// Pseudo-random text over a small vocabulary with numbers mixed in: it
// compresses about as well as transcripts and JSON do.
const std::string& sampleData() {
  static const std::string data = [] {
    static const char* const kWords[] = {
        "the", "caller", "said", "she", "slipped", "on", "a", "wet", "floor", "at",
        "grocery", "store", "manager", "report", "wrist", "fractured", "doctor", "emergency",
        "room", "insurance", "adjuster", "called", "twice", "police", "Doral", "Miami",
        "Tuesday", "evening", "lease", "landlord", "deposit", "custody", "hearing", "March",
    };
    constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
    std::string s;
    s.reserve(kSize + 64);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    while (s.size() < kSize) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      if (x % 11 == 0) {
        s += std::to_string(x % 100000);
      } else {
        s += kWords[x % kWordCount];
      }
      s += (x % 17 == 0) ? ".\n" : " ";
    }
    s.resize(kSize);
    return s;
  }();
  return data;
}

void BM_ZipWriterDeflate(benchmark::State& state) {
  const std::string& data = sampleData();
  size_t archive_size = 0;
  for (auto _ : state) {
    calvero::Result<calvero::ZipWriter> zip = calvero::ZipWriter::create({2026, 6, 12, 9, 5, 0});
    if (!zip.has_value() || !zip->add("transcript.txt", data).has_value()) {
      state.SkipWithError("the ZIP writer failed");
      return;
    }
    calvero::Result<calvero::Bytes> archive = std::move(*zip).finish();
    if (!archive.has_value()) {
      state.SkipWithError("the ZIP writer failed");
      return;
    }
    archive_size = archive->size();
    benchmark::DoNotOptimize(archive->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(archive_size) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZipWriterDeflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ZlibDeflateLevel6(benchmark::State& state) {
  const std::string& data = sampleData();
  size_t compressed_size = 0;
  for (auto _ : state) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      state.SkipWithError("deflateInit2 failed");
      return;
    }
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&zs, Z_FINISH);
    compressed_size = zs.total_out;
    deflateEnd(&zs);
    if (status != Z_STREAM_END) {
      state.SkipWithError("deflate did not finish");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(compressed_size) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibDeflateLevel6)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
