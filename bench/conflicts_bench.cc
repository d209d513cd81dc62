// The conflict check of one new call (5 parties) against workspaces of
// 1,000, 10,000 and 100,000 matters with 4 parties each, generated names.
// "CheckConflicts" is the whole check as matter building runs it (the index
// of the stored parties is built inside); "ConflictScan" reuses a built index
// and "ConflictIndexBuild" is the normalising alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/rules/conflicts.h"

namespace {

using calvero::Matter;
using calvero::Party;

const char* const kGivenNames[] = {
    "Robert", "Bob",    "Maribel", "Curtis", "Curt",    "Steve",   "Stephen", "Jonathan",
    "Jon",    "Dana",   "Leon",    "Tyler",  "Renata",  "Marcus",  "Priya",   "Kwame",
    "Ana",    "Elle",   "Ricardo", "Sam",    "Samantha", "Grace",  "Wei",     "Omar",
    "Lucia",  "Tomas",  "Ingrid",  "Felix",  "Nadia",   "Hugo",    "Ava",     "Malik",
};
// Sixteen syllables, matching next(16) in surname().
const char* const kSyllables[] = {"mor", "ta", "ven", "ri", "hal", "do", "quin", "sel",
                                  "bar", "lo", "wit", "ker", "an",  "ze", "pel",  "gro"};
const char* const kCompanyWords[] = {"Freight", "Grocers", "Logistics", "Roofing", "Motors",
                                     "Dental",  "Realty",  "Transit",   "Bakery",  "Storage"};
// Six endings, one of them empty, matching next(6). For example, "Morta Freight" plus " LLC" gives
// "Morta Freight LLC".
const char* const kCompanyForms[] = {", Inc.", " LLC", " L.L.C.", " Co.", "", " Group"};

// Deterministic: the same seed always yields the same names and phones. The workspace uses seed 42
// and the new call seed 7, so any match comes from the shared name pools.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}

  uint32_t next(uint32_t bound) {
    // A 64-bit linear congruential step. The top 31 bits are then reduced modulo bound, which must
    // be nonzero.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((state_ >> 33) % bound);
  }

  std::string surname() {
    std::string s;
    // Two or three syllables, for example "mor" + "ta" gives "Morta". The first letter is
    // upper-cased below.
    const uint32_t parts = 2 + next(2);
    for (uint32_t i = 0; i < parts; ++i) s += kSyllables[next(16)];
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
  }
  std::string personName() { return std::string(kGivenNames[next(32)]) + " " + surname(); }
  std::string companyName() {
    return surname() + " " + kCompanyWords[next(10)] + kCompanyForms[next(6)];
  }
  std::string phone() {
    std::string digits = "(305) 555-";
    for (int i = 0; i < 4; ++i) digits.push_back(static_cast<char>('0' + next(10)));
    // One of nine digits goes in front of 305, so phones differ beyond their last four digits.
    digits.insert(1, std::to_string(next(9) + 1));  // vary the area code too
    return digits;
  }

 private:
  uint64_t state_;
};

Party makeParty(std::string name, std::string role, std::string kind) {
  Party p;
  p.name = std::move(name);
  p.role = std::move(role);
  p.kind = std::move(kind);
  return p;
}

Party makeClient(Generator& gen) {
  Party client = makeParty(gen.personName(), "client", "person");
  client.phone = gen.phone();
  std::string local = client.name;
  for (char& c : local) c = c == ' ' ? '.' : static_cast<char>(c | 0x20);
  client.email = local + "@gmail.com";
  return client;
}

std::vector<Matter> makeMatters(size_t count) {
  Generator gen(42);
  std::vector<Matter> matters(count);
  for (size_t i = 0; i < count; ++i) {
    Matter& m = matters[i];
    m.id = "m_" + std::to_string(i);
    m.no = "CV-2026-" + std::to_string(i);
    m.title = "Matter " + std::to_string(i);
    m.parties = {makeClient(gen), makeParty(gen.personName(), "opposing driver", "person"),
                 makeParty(gen.companyName(), "opposing business", "company"),
                 makeParty(gen.companyName(), "insurer (opposing)", "company")};
  }
  return matters;
}

const std::vector<Matter>& workspace(size_t count) {
  // Generated on first request per size and kept for the rest of the run, so the three benchmarks
  // and their five repetitions all use the same matters.
  static std::map<size_t, std::unique_ptr<std::vector<Matter>>> cache;
  // operator[] inserts an empty slot on first use, and the check below fills it.
  auto& slot = cache[count];
  if (!slot) slot = std::make_unique<std::vector<Matter>>(makeMatters(count));
  return *slot;
}

std::vector<Party> newCall() {
  Generator gen(7);
  // Five parties are checked, one more than each stored matter holds.
  return {makeClient(gen), makeParty(gen.personName(), "spouse", "person"),
          makeParty(gen.personName(), "opposing driver", "person"),
          makeParty(gen.companyName(), "opposing business", "company"),
          makeParty(gen.companyName(), "insurer (opposing)", "company")};
}

void CheckConflicts(benchmark::State& state) {
  const auto& matters = workspace(static_cast<size_t>(state.range(0)));
  const auto parties = newCall();
  // Holds the match count of the last iteration, reported as the "flags" counter.
  size_t flags = 0;
  for (auto _ : state) {
    auto found = calvero::checkConflicts("m_new", parties, matters);
    flags = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["flags"] = static_cast<double>(flags);
}

void ConflictScan(benchmark::State& state) {
  const auto& matters = workspace(static_cast<size_t>(state.range(0)));
  const auto parties = newCall();
  // The index is built once before the loop, so only the scan of the new parties is timed.
  const calvero::ConflictIndex index(matters);
  for (auto _ : state) {
    auto found = index.check("m_new", parties);
    benchmark::DoNotOptimize(found);
  }
}

void ConflictIndexBuild(benchmark::State& state) {
  const auto& matters = workspace(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    calvero::ConflictIndex index(matters);
    benchmark::DoNotOptimize(index);
  }
}

void workspaceSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
  // Five repetitions per size; only mean, median and spread are reported.
  b->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(CheckConflicts)->Apply(workspaceSizes);
BENCHMARK(ConflictScan)->Apply(workspaceSizes);
BENCHMARK(ConflictIndexBuild)->Apply(workspaceSizes);

}  // namespace
