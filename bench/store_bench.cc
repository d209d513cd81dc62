// The workspace's use cases on both store engines side by side: adding a
// call (numbering, the conflict check against every stored party, the
// insert) on 10k and 100k matters, the first call of a new session (which
// reads every matter's head once), listing the matters, and the change
// counter every open window asks for each second.
//
// The shared store's figures need a PostgreSQL server: its address in
// CALVERO_BENCH_PG or CALVERO_TEST_PG (`make bench` starts a throw-away one
// on 127.0.0.1 with scripts/with-postgres). The benchmark works in schemas
// of its own, which it drops at the end.
//
//   build/bench/calvero_bench --benchmark_filter=Store
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "core/records/json.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

enum Engine { kSqlite = 0, kPostgres = 1 };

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

std::string serverAddress() {
  for (const char* name : {"CALVERO_BENCH_PG", "CALVERO_TEST_PG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool runSql(const std::string& address, const std::string& sql) {
  PGconn* conn = PQconnectdb(address.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(conn, sql.c_str());
    ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  PQfinish(conn);
  return ok;
}

// The schemas the benchmark made, dropped when the program ends.
struct Schemas {
  std::string server;
  std::vector<std::string> names;
  ~Schemas() {
    for (const std::string& name : names) {
      runSql(server, "SET client_min_messages = warning; DROP SCHEMA " + name + " CASCADE");
    }
  }
};

Schemas& schemas() {
  static Schemas all;
  return all;
}

struct Workspace {
  fs::path dir;
  AppOptions options;
  std::unique_ptr<App> app;
  int64_t now = 1797170400000;
  std::string error;  // why there is none
};

Result<CommandOutput> addCall(App& app) {
  return app.invoke("add_call", CommandInput{{{"workspace", "firm"},
                                              {"transcript", kCall},
                                              {"startedAt", "2026-12-02T15:00:00.000Z"}},
                                             ""});
}

// `count` matters of four parties each, like the calls of a busy firm.
std::vector<Matter> manyMatters(const Matter& like, int count) {
  std::vector<Matter> matters;
  matters.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Matter m = like;
    m.id = "m_bench_" + std::to_string(i);
    m.no = "CV-2025-" + std::to_string(10000 + i);
    for (size_t p = 0; p < m.parties.size() && p < 4; ++p) {
      m.parties[p].name = std::string(kGiven[(i + p) % 10]) + " " + kFamily[(i * 7 + p) % 8] + std::to_string(i);
      m.parties[p].id = m.id + "-p" + std::to_string(p + 1);
      m.parties[p].phone = "(305) " + std::to_string(100 + i % 900) + "-" + std::to_string(1000 + p);
      m.parties[p].email.reset();
    }
    matters.push_back(std::move(m));
  }
  return matters;
}

// A workspace of `count` matters on the engine, made once per program.
Workspace& workspaceOf(Engine engine, int count) {
  static std::map<std::pair<int, int>, Workspace> cache;
  auto [it, fresh] = cache.try_emplace({engine, count});
  Workspace& w = it->second;
  if (!fresh) return w;
  w.dir = fs::temp_directory_path() /
          ("calvero-store-bench-" + std::to_string(::getpid()) + "-" + std::to_string(engine) + "-" +
           std::to_string(count));
  fs::remove_all(w.dir);
  w.options.data_dir = w.dir;
  if (engine == kPostgres) {
    const std::string server = serverAddress();
    if (server.empty()) {
      w.error = "no PostgreSQL server: set CALVERO_BENCH_PG, or run `make bench`";
      return w;
    }
    const std::string schema = "calvero_bench_" + std::to_string(::getpid()) + "_" + std::to_string(count);
    if (!runSql(server, "CREATE SCHEMA " + schema)) {
      w.error = "cannot create a schema on " + addressWithoutPassword(server);
      return w;
    }
    schemas().server = server;
    schemas().names.push_back(schema);
    w.options.store_address = server + (server.find('?') == std::string::npos ? "?" : "&") +
                              "options=-csearch_path%3D" + schema;
  }
  w.options.credentials = std::make_shared<MemoryCredentialStore>();
  w.options.now_ms = [&w] { return w.now += 60000; };
  w.options.local_year = [](int64_t) { return 2026; };
  w.app = std::make_unique<App>(w.options);
  auto seed = addCall(*w.app);
  if (!seed) {
    w.error = seed.error().message;
    return w;
  }
  auto like = matterFromJson(seed->value["matter"]);
  const std::vector<Matter> matters = manyMatters(*like, count);
  auto store = w.app->store();
  // In batches, so that no single transaction holds the shared store long.
  for (size_t at = 0; at < matters.size(); at += 5000) {
    const std::vector<Matter> batch(matters.begin() + static_cast<std::ptrdiff_t>(at),
                                    matters.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5000, matters.size())));
    if (Status s = (*store)->insertMatters("firm", batch); !s) {
      w.error = s.error().message;
      return w;
    }
  }
  return w;
}

bool ready(benchmark::State& state, Workspace& w) {
  if (!w.error.empty()) state.SkipWithError(w.error.c_str());
  return w.error.empty();
}

// A call added in a session that has added calls before: the heads the call
// is checked against are kept, and only what was written since is read.
void BM_StoreAddCall(benchmark::State& state) {
  Workspace& w = workspaceOf(static_cast<Engine>(state.range(0)), static_cast<int>(state.range(1)));
  if (!ready(state, w)) return;
  benchmark::DoNotOptimize(addCall(*w.app));
  for (auto _ : state) {
    auto added = addCall(*w.app);
    if (!added) state.SkipWithError(added.error().message.c_str());
    benchmark::DoNotOptimize(added);
  }
}
BENCHMARK(BM_StoreAddCall)
    ->ArgNames({"postgres", "matters"})
    ->Args({kSqlite, 10000})
    ->Args({kPostgres, 10000})
    ->Args({kSqlite, 100000})
    ->Args({kPostgres, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// The first call of a new session reads every matter's head once.
void BM_StoreAddCallFirstOfASession(benchmark::State& state) {
  Workspace& w = workspaceOf(static_cast<Engine>(state.range(0)), static_cast<int>(state.range(1)));
  if (!ready(state, w)) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<App>(w.options);
    state.ResumeTiming();
    benchmark::DoNotOptimize(addCall(*session));
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreAddCallFirstOfASession)
    ->ArgNames({"postgres", "matters"})
    ->Args({kSqlite, 10000})
    ->Args({kPostgres, 10000})
    ->Args({kSqlite, 100000})
    ->Args({kPostgres, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_StoreListMatters(benchmark::State& state) {
  Workspace& w = workspaceOf(static_cast<Engine>(state.range(0)), static_cast<int>(state.range(1)));
  if (!ready(state, w)) return;
  for (auto _ : state) {
    auto listed = w.app->invoke("list_matters", CommandInput{{{"workspace", "firm"}}, ""});
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_StoreListMatters)
    ->ArgNames({"postgres", "matters"})
    ->Args({kSqlite, 10000})
    ->Args({kPostgres, 10000})
    ->Unit(benchmark::kMillisecond);

// What every open window asks once a second.
void BM_StoreChanges(benchmark::State& state) {
  Workspace& w = workspaceOf(static_cast<Engine>(state.range(0)), static_cast<int>(state.range(1)));
  if (!ready(state, w)) return;
  for (auto _ : state) {
    auto changes = w.app->invoke("changes", CommandInput{{{"workspace", "firm"}}, ""});
    benchmark::DoNotOptimize(changes);
  }
}
BENCHMARK(BM_StoreChanges)
    ->ArgNames({"postgres", "matters"})
    ->Args({kSqlite, 10000})
    ->Args({kPostgres, 10000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace calvero
