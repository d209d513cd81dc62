// Firm-wide search and the conflict look-up of a name on a workspace of
// 10,000 generated matters (four parties each, a forty-line call each, the
// words drawn from a few hundred so that common words are common and rare
// ones rare), through the command table as the window calls them.
//
// "SearchShared" runs the same searches on the shared store: the same
// matters in a fresh schema of the PostgreSQL server named by
// CALVERO_BENCH_PG or CALVERO_TEST_PG (`make bench` starts a throw-away one).
//
// "Search*" and "CheckName" run with the app's conflict index already built
// (the window's case after its first look-up); "*Cold" pays for reading every
// matter's head and building the index, as the first look-up after a start
// or a command-line run does.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/store/credentials.h"
#include "core/store/pg_store.h"
#include "core/store/sqlite_store.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

// Must stay above 8765, because benchMatters edits matters 4321 and 8765 by index.
constexpr int kMatters = 10000;

// Holds Maribel and Curtis, so the given names of the searched people also turn up across many
// generated matters.
const char* const kGiven[] = {"Robert", "Maribel", "Curtis", "Dana",   "Leon",  "Tyler", "Renata", "Marcus",
                              "Priya",  "Kwame",   "Ana",    "Ricardo", "Grace", "Wei",   "Omar",   "Lucia",
                              "Tomas",  "Ingrid",  "Felix",  "Nadia",  "Hugo",  "Ava",   "Malik",  "José"};
// surname() draws from this list with next(16) and capitalises by shifting from 'a' to 'A', so the
// list must keep exactly sixteen entries, each starting with a lowercase ASCII letter.
const char* const kSyllables[] = {"mor", "ta", "ven", "ri", "hal", "do", "quin", "sel",
                                  "bar", "lo", "wit", "ker", "an",  "ze", "pel",  "gro"};
const char* const kPlaces[] = {"Biscayne Boulevard", "the Dadeland mall", "Palm Avenue", "the Hialeah depot",
                               "Coral Way", "the Doral warehouse", "Flagler Street", "the Brickell garage",
                               "the school parking lot", "the marina", "Calle Ocho", "the county courthouse"};
// generatedMatter cuts each event at its first space at or after index 12 to make the title. A
// sentence with no such space goes into the title whole.
const char* const kEvents[] = {
    "a delivery truck rear-ended my car at the light",
    "I slipped on a wet floor near the freezer aisle",
    "my neighbor's dog bit my son on the arm",
    "the landlord kept my deposit and changed the locks",
    "my boss fired me after I reported the missing wages",
    "a bus clipped my bicycle and drove off",
    "the contractor left the roof open before the storm",
    "I fell down the stairs because the railing gave way",
    "my husband took the children to his mother's house",
    "the police stopped me and searched the trunk",
    "a forklift backed into me in the loading bay",
    "the pharmacy filled the wrong prescription",
};
const char* const kInjuries[] = {"my neck hurts", "I broke my wrist", "I have headaches since",
                                 "my back is stiff", "he needed six stitches", "nothing broken but bruises"};
const char* const kCompanyWords[] = {"Freight", "Grocers", "Logistics", "Roofing", "Motors",
                                     "Dental",  "Realty",  "Transit",   "Bakery",  "Storage"};

// A 64-bit linear congruential generator. A fixed seed gives the same sequence on every run, so
// every run builds the same matters.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  // Advances the state and reduces the upper 31 bits modulo bound. A bound of zero would divide by
  // zero.
  uint32_t next(uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((state_ >> 33) % bound);
  }
  // N is the array's length, taken from its type, so the pick always stays in range.
  template <size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[next(N)];
  }
  // Two or three syllables, e.g. "mor" then "ta" gives "Morta".
  std::string surname() {
    std::string s;
    const uint32_t parts = 2 + next(2);
    for (uint32_t i = 0; i < parts; ++i) s += kSyllables[next(16)];
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
  }
  std::string person() { return std::string(pick(kGiven)) + " " + surname(); }
  // The area code runs 200 to 999 and the line number 1000 to 9999. For example, next(800)=105
  // gives "(305) 555-" followed by the line number. No generated phone can end in 0147.
  std::string phone() {
    return "(" + std::to_string(200 + next(800)) + ") 555-" + std::to_string(1000 + next(9000));
  }

 private:
  uint64_t state_;
};

Party makeParty(std::string name, const char* role, const char* kind) {
  Party p;
  p.name = std::move(name);
  p.role = role;
  p.kind = kind;
  return p;
}

// Every gen call here advances the shared generator. Reordering or adding a draw changes this
// matter and every matter after it.
Matter generatedMatter(int i, Generator& gen) {
  Matter m;
  // The offsets keep ids and numbers fixed-width. Matter 4321 becomes m_bench_104321 and
  // CV-2025-14321, the number the matter_number search asks for.
  m.id = "m_bench_" + std::to_string(100000 + i);
  m.firmId = "firm";
  m.no = "CV-2025-" + std::to_string(10000 + i);
  // A fixed timestamp keeps the stored data identical from run to run.
  m.createdAt = "2025-01-01T00:00:00.000Z";
  m.updatedAt = m.createdAt;
  m.status = "new";
  m.area = "personal-injury";
  Party client = makeParty(gen.person(), "client", "person");
  client.phone = gen.phone();
  client.email = "client" + std::to_string(i) + "@example.invalid";
  const std::string event = gen.pick(kEvents);
  const std::string place = gen.pick(kPlaces);
  // The title is the client's surname plus the start of the event. For "a delivery truck
  // rear-ended my car at the light", find(' ', 12) returns 16, giving "Morta — a delivery truck".
  m.title = client.name.substr(client.name.find(' ') + 1) + " — " + event.substr(0, event.find(' ', 12));
  m.summary = client.name + " called: " + event + " on " + place + ".";
  m.facts.narrative = event + " on " + place;
  m.facts.phone = client.phone;
  // The order is client, opposing person, opposing company, witness. The call's answers below read
  // parties[1] to parties[3] by index.
  m.parties = {client, makeParty(gen.person(), "opposing party", "person"),
               makeParty(gen.surname() + " " + gen.pick(kCompanyWords) + " LLC", "opposing business", "company"),
               makeParty(gen.person(), "witness", "person")};
  Intake call;
  call.id = "call-" + std::to_string(i);
  call.callerNumber = client.phone;
  // Twenty turns give forty lines. The agent's lines are numbered 1, 3, …, 39 and each answer
  // follows at n + 1.
  for (int turn = 0; turn < 20; ++turn) {
    const int n = 2 * turn + 1;
    call.lines.push_back({"agent", "Thank you. Can you tell me more about what happened next, please?", std::nullopt, n});
    std::string answer;
    // Each of the five answers recurs four times. Cases 2 and 4 also draw from the generator.
    switch (turn % 5) {
      // Dereferencing is sound because client.phone was set above, before the call was built.
      case 0: answer = "My name is " + client.name + " and my number is " + *client.phone + "."; break;
      case 1: answer = "It was on " + place + ", and " + event + "."; break;
      case 2: answer = std::string("Since then ") + gen.pick(kInjuries) + " and I saw a doctor."; break;
      case 3: answer = "The other side is " + m.parties[1].name + ", who works for " + m.parties[2].name + "."; break;
      default: answer = "A witness, " + m.parties[3].name + ", saw it from " + gen.pick(kPlaces) + "."; break;
    }
    call.lines.push_back({"caller", answer, std::nullopt, n + 1});
  }
  m.intakes = {call};
  return m;
}

struct Workspace {
  fs::path dir;
  std::unique_ptr<App> app;
};

// Seed 21 is fixed, so the SQLite and PostgreSQL workspaces hold the same 10,000 matters.
std::vector<Matter> benchMatters() {
  Generator gen(21);
  std::vector<Matter> matters;
  matters.reserve(kMatters);
  for (int i = 0; i < kMatters; ++i) matters.push_back(generatedMatter(i, gen));
  // Two matters the benchmarks look for by name.
  matters[4321].parties[0].name = "Maribel Ortega";
  // No generated phone ends in 0147, so the phone searches can match only this client.
  matters[4321].parties[0].phone = "(305) 555-0147";
  // CheckName looks up "Curtis Hale", which this witness name only resembles.
  matters[8765].parties[3].name = "Curt Hale";
  return matters;
}

// The same matters on the shared store, or why there is none.
struct SharedWorkspace {
  std::unique_ptr<App> app;
  std::string error;
};

// Built once, on the first SearchShared call. A failure is kept in error rather than thrown, so
// each benchmark that needs it skips with that message. The steps run in order: pick the server,
// create the schema, insert, analyse, then open the App on that schema.
SharedWorkspace& sharedWorkspace() {
  static SharedWorkspace w = [] {
    SharedWorkspace made;
    std::string server;
    // The first non-empty variable wins, because server is set only while it is still empty.
    for (const char* name : {"CALVERO_BENCH_PG", "CALVERO_TEST_PG"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0' && server.empty()) server = value;
    }
    if (server.empty()) {
      made.error = "no PostgreSQL server: set CALVERO_BENCH_PG, or run `make bench`";
      return made;
    }
    // The process id keeps the schemas of runs that overlap apart.
    const std::string schema = "calvero_search_bench_" + std::to_string(::getpid());
    PGconn* conn = PQconnectdb(server.c_str());
    PGresult* created = PQexec(conn, ("CREATE SCHEMA " + schema).c_str());
    const bool ok = PQresultStatus(created) == PGRES_COMMAND_OK;
    PQclear(created);
    PQfinish(conn);
    if (!ok) {
      made.error = "cannot create a schema on " + addressWithoutPassword(server);
      return made;
    }
    const std::string address =
        server + (server.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
    // The matters are written through a store of their own, outside the App, before the App is
    // created.
    if (Status s = PostgresMatterStore(address).insertMatters("firm", benchMatters()); !s) {
      made.error = s.error().message;
      return made;
    }
    // As the server's autovacuum soon does after a large write: the planner
    // learns how common each word is.
    PGconn* analyse = PQconnectdb(address.c_str());
    PQclear(PQexec(analyse, "ANALYZE"));
    PQfinish(analyse);
    AppOptions options;
    options.data_dir = fs::temp_directory_path() / ("calvero-search-bench-shared-" + std::to_string(::getpid()));
    options.store_address = address;
    options.credentials = std::make_shared<MemoryCredentialStore>();
    // A fixed clock and year make anything the App dates repeatable across runs.
    options.now_ms = [] { return int64_t{1797170400000}; };
    options.local_year = [](int64_t) { return 2026; };
    made.app = std::make_unique<App>(options);
    return made;
  }();
  return w;
}

// Built once and shared by Search, CheckName and both cold benchmarks, which copy its options.
Workspace& workspace() {
  static Workspace w = [] {
    Workspace made;
    made.dir = fs::temp_directory_path() / "calvero-search-bench";
    // Clears a previous run's directory, so the store holds exactly this run's matters.
    fs::remove_all(made.dir);
    (void)SqliteMatterStore(made.dir).insertMatters("firm", benchMatters());
    AppOptions options;
    options.data_dir = made.dir;
    options.credentials = std::make_shared<MemoryCredentialStore>();
    options.now_ms = [] { return int64_t{1797170400000}; };
    options.local_year = [](int64_t) { return 2026; };
    made.app = std::make_unique<App>(options);
    return made;
  }();
  return w;
}

// Every command is sent to the "firm" workspace, the one the matters were inserted under.
Result<CommandOutput> run(App& app, const char* command, Json args) {
  args["workspace"] = "firm";
  return app.invoke(command, CommandInput{std::move(args), ""});
}

// The untimed call before the loop makes the loop measure the warm case. hits holds the last
// iteration's count, or 0 if that call failed.
void SearchIn(benchmark::State& state, App& app, const char* query) {
  benchmark::DoNotOptimize(run(app, "search_matters", {{"query", query}}));  // builds the name index
  size_t hits = 0;
  for (auto _ : state) {
    auto out = run(app, "search_matters", {{"query", query}});
    hits = out ? out->value["hits"].size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void Search(benchmark::State& state, const char* query) { SearchIn(state, *workspace().app, query); }
BENCHMARK_CAPTURE(Search, phrase, "neighbor's dog bit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, misspelt_name, "Maribel Ortga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, surname, "Ortega")->Unit(benchmark::kMillisecond);
// Dotted digits, while the stored phone is "(305) 555-0147".
BENCHMARK_CAPTURE(Search, phone, "305.555.0147")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, last_seven_digits, "555-0147")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, matter_number, "CV-2025-14321")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, common_word, "the")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, typing_prefix, "stit")->Unit(benchmark::kMillisecond);

void SearchShared(benchmark::State& state, const char* query) {
  SharedWorkspace& w = sharedWorkspace();
  // Without a server, every SearchShared case reports the stored reason instead of timing.
  if (!w.app) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  SearchIn(state, *w.app, query);
}
BENCHMARK_CAPTURE(SearchShared, phrase, "neighbor's dog bit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchShared, surname, "Ortega")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchShared, phone, "305.555.0147")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchShared, common_word, "the")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchShared, typing_prefix, "stit")->Unit(benchmark::kMillisecond);

void CheckName(benchmark::State& state) {
  App& app = *workspace().app;
  // The phone is the one given to matter 4321's client, and the name only resembles matter 8765's
  // witness.
  const Json look_up = {{"name", "Curtis Hale"}, {"phone", "(305) 555-0147"}};
  benchmark::DoNotOptimize(run(app, "check_name", look_up));
  for (auto _ : state) benchmark::DoNotOptimize(run(app, "check_name", look_up));
}
BENCHMARK(CheckName)->Unit(benchmark::kMillisecond);

// A fresh app: every head is read and the index built before the look-up.
void CheckNameCold(benchmark::State& state) {
  // The copied options point each fresh App at the same data directory. Building that App is
  // inside the timed loop.
  const AppOptions options = workspace().app->options();
  for (auto _ : state) {
    App cold(options);
    benchmark::DoNotOptimize(run(cold, "check_name", {{"name", "Curtis Hale"}}));
  }
}
// Five fixed iterations, since each one rebuilds everything from the stored matters.
BENCHMARK(CheckNameCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void SearchCold(benchmark::State& state) {
  const AppOptions options = workspace().app->options();
  for (auto _ : state) {
    App cold(options);
    benchmark::DoNotOptimize(run(cold, "search_matters", {{"query", "Maribel Ortga"}}));
  }
}
BENCHMARK(SearchCold)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace calvero
