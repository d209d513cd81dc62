// Workspace use cases against a store of many matters: opening the
// workspace (list summaries) and adding a call (build, conflict check
// against every stored party, store).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "core/records/json.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

const char* kCall =
    "Agent: Thank you for calling. Can I have your full name?\n"
    "Caller: My name is Dana Whitfield.\n"
    "Agent: What's the best phone number to reach you?\n"
    "Caller: It's 786-555-0112.\n"
    "Agent: Can you tell me what happened?\n"
    "Caller: A delivery truck from Brackwater Logistics rear-ended me on I-95 in Miami last Tuesday.\n"
    "Agent: Who was the other driver?\n"
    "Caller: The driver was Marcus Bell.\n"
    "Agent: Were you hurt?\n"
    "Caller: My neck hurts and I broke my wrist.\n";

const char* kGiven[] = {"Ana", "Luis", "Maria", "John", "Grace", "Omar", "Keisha", "Tom", "Wei", "Priya"};
const char* kFamily[] = {"Lopez", "Nguyen", "Smith", "Okafor", "Brennan", "Haddad", "Petrov", "Silva"};

struct Workspace {
  fs::path dir;
  std::unique_ptr<App> app;
  int64_t now = 1797170400000;
};

// A workspace holding `count` matters of four parties each.
Workspace& workspaceOf(int count) {
  // The cache is static, so each workspace size is generated once and then shared by every
  // benchmark below that asks for it. All three use 10,000, so later benchmarks see the matters
  // that earlier ones added.
  static std::map<int, Workspace> cache;
  auto [it, fresh] = cache.try_emplace(count);
  Workspace& w = it->second;
  // An entry that already exists was filled on an earlier call, so it is returned as it stands.
  if (!fresh) return w;
  w.dir = fs::temp_directory_path() / ("calvero-app-bench-" + std::to_string(count));
  // Clears any folder left by an earlier run, so the store starts empty.
  fs::remove_all(w.dir);
  AppOptions options;
  options.data_dir = w.dir;
  options.credentials = std::make_shared<MemoryCredentialStore>();
  // Each call advances the clock by one minute. The lambda captures the map entry by reference,
  // which stays valid because std::map never moves its nodes.
  options.now_ms = [&w] { return w.now += 60000; };
  options.local_year = [](int64_t) { return 2026; };
  w.app = std::make_unique<App>(options);
  // One real add_call through the app yields a fully built matter. Its JSON is the template copied
  // for every generated matter.
  auto seed = w.app->invoke("add_call", CommandInput{{{"workspace", "firm"},
                                                       {"transcript", kCall},
                                                       {"startedAt", "2026-12-01T15:00:00.000Z"}},
                                                      ""});
  auto template_matter = matterFromJson(seed->value["matter"]);
  std::vector<Matter> matters;
  for (int i = 0; i < count; ++i) {
    Matter m = *template_matter;
    m.id = "m_bench_" + std::to_string(i);
    m.no = "CV-2025-" + std::to_string(10000 + i);
    // Renames at most the first four parties of the template. For example, i = 3 and p = 1 gives
    // "Grace Petrov3" and phone "(305) 103-1001".
    for (size_t p = 0; p < m.parties.size() && p < 4; ++p) {
      m.parties[p].name = std::string(kGiven[(i + p) % 10]) + " " + kFamily[(i * 7 + p) % 8] +
                          std::to_string(i);
      m.parties[p].id = m.id + "-p" + std::to_string(p + 1);
      m.parties[p].phone = "(305) " + std::to_string(100 + i % 900) + "-" + std::to_string(1000 + p);
      // Drops any email copied from the seed, so generated parties differ only in name, id and
      // phone.
      m.parties[p].email.reset();
    }
    matters.push_back(std::move(m));
  }
  // The matters are written straight into the store in one batch, without going through the app.
  SqliteMatterStore store(w.dir);
  (void)store.insertMatters("firm", matters);
  return w;
}

void BM_OpenWorkspace(benchmark::State& state) {
  Workspace& w = workspaceOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto opened = w.app->invoke("open_workspace", CommandInput{{{"workspace", "firm"}}, ""});
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_OpenWorkspace)->Arg(10000)->Unit(benchmark::kMillisecond);

Result<CommandOutput> addCall(App& app) {
  return app.invoke("add_call", CommandInput{{{"workspace", "firm"},
                                              {"transcript", kCall},
                                              {"startedAt", "2026-12-02T15:00:00.000Z"}},
                                             ""});
}

// The first call after the app starts reads every stored matter's head.
void BM_AddCallCold(benchmark::State& state) {
  Workspace& w = workspaceOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Copying the options keeps the same data folder and the same clock lambda, so the cold app
    // sees every stored matter. Building it while timing is paused leaves only its first add_call
    // in the measurement.
    AppOptions options = w.app->options();
    App cold(options);
    state.ResumeTiming();
    benchmark::DoNotOptimize(addCall(cold));
  }
}
BENCHMARK(BM_AddCallCold)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Later calls read only what was written since.
void BM_AddCall(benchmark::State& state) {
  Workspace& w = workspaceOf(static_cast<int>(state.range(0)));
  // One untimed call first, so each timed call reads only what was written since the previous one.
  // Every call stores one more matter, so the workspace grows with each iteration.
  benchmark::DoNotOptimize(addCall(*w.app));
  for (auto _ : state) {
    auto added = w.app->invoke("add_call", CommandInput{{{"workspace", "firm"},
                                                          {"transcript", kCall},
                                                          {"startedAt", "2026-12-02T15:00:00.000Z"}},
                                                         ""});
    benchmark::DoNotOptimize(added);
  }
}
BENCHMARK(BM_AddCall)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace calvero
