#include "app/app.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <functional>

#include "app/args.h"
#include "app/use_case.h"
#include "core/intake/calendar.h"
#include "core/store/credentials.h"
#include "core/store/data_dir.h"
#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

using namespace cases;

using Use = Result<CommandOutput> (*)(const Context&, const CommandInput&);

struct Entry {
  const char* name;
  Use run;
};

constexpr std::array<Entry, 12> kCommands = {{
    {"open_workspace", openWorkspace},
    {"get_firm", getFirm},
    {"get_matter", getMatter},
    {"add_call", addCall},
    {"move_status", moveStatus},
    {"complete_intake", completeIntake},
    {"resolve_flag", resolveFlag},
    {"attach_document", attachDocument},
    {"get_blob", getBlob},
    {"save_firm", saveFirmCommand},
    {"export_matter", exportMatter},
    {"export_all", exportAll},
}};

}  // namespace

App::App(AppOptions options)
    : options_(std::move(options)), store_(std::make_unique<SqliteMatterStore>(options_.data_dir)) {}

App::~App() = default;

std::mutex& App::workspaceMutex(std::string_view workspace) {
  std::lock_guard<std::mutex> guard(mutexes_guard_);
  return workspace_mutexes_[std::string(workspace)];
}

Result<const std::vector<Matter>*> App::matterHeads(const std::string& workspace,
                                                    StoreTransaction& txn) {
  HeadsCache& cache = [&]() -> HeadsCache& {
    // The map is shared by every workspace; each entry only by its own.
    std::lock_guard<std::mutex> guard(mutexes_guard_);
    return heads_[workspace];
  }();
  auto merge = [&](HeadsAfter update) {
    if (cache.heads.empty()) {
      // A first read: sort once rather than insert one by one.
      for (auto& [row, head] : update.heads) {
        cache.last_row = std::max(cache.last_row, row);
        cache.heads.push_back(std::move(head));
      }
      std::sort(cache.heads.begin(), cache.heads.end(),
                [](const Matter& a, const Matter& b) { return a.id < b.id; });
      return static_cast<int64_t>(cache.heads.size()) == update.count;
    }
    for (auto& [row, head] : update.heads) {
      cache.last_row = std::max(cache.last_row, row);
      const auto at = std::lower_bound(cache.heads.begin(), cache.heads.end(), head.id,
                                       [](const Matter& m, const std::string& id) { return m.id < id; });
      if (at != cache.heads.end() && at->id == head.id) {
        *at = std::move(head);
      } else {
        cache.heads.insert(at, std::move(head));
      }
    }
    return static_cast<int64_t>(cache.heads.size()) == update.count;
  };
  auto update = txn.headsAfter(cache.last_row);
  if (!update) return update.error();
  if (!merge(std::move(*update))) {
    // The store is not the one the heads were read from (it was replaced or
    // restored): read them all again.
    cache = HeadsCache{};
    auto all = txn.headsAfter(0);
    if (!all) return all.error();
    merge(std::move(*all));
  }
  return &cache.heads;
}

std::vector<std::string> App::commandNames() {
  std::vector<std::string> names;
  for (const auto& e : kCommands) names.emplace_back(e.name);
  names.emplace_back("known_zone");
  names.emplace_back("pull_inbox");
  names.emplace_back("read_transcript_file");
  return names;
}

Result<CommandOutput> App::invoke(std::string_view command, const CommandInput& input) {
  if (!input.args.is_object()) return invalid("the arguments must be a JSON object");
  if (command == "known_zone") {
    auto zone = textArg(input.args, "zone");
    if (!zone) return zone.error();
    Json out = Json::object();
    out["known"] = isKnownZone(*zone);
    return CommandOutput{std::move(out), std::nullopt, "", ""};
  }
  if (command == "read_transcript_file") return readTranscriptFile(input);
  if (command == "pull_inbox") {
    auto ws = workspaceArg(input.args);
    if (!ws) return ws.error();
    return pullInboxCommand(*this, *store_, *ws, workspaceMutex(*ws));
  }
  const auto entry = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Entry& e) { return command == e.name; });
  if (entry == kCommands.end()) {
    return makeError(ErrorCode::kNotFound, "unknown command \"" + std::string(command) + "\"");
  }
  auto ws = workspaceArg(input.args);
  if (!ws) return ws.error();
  std::lock_guard<std::mutex> lock(workspaceMutex(*ws));
  const Context context{*this, *store_, *ws, options_.now_ms()};
  return entry->run(context, input);
}

Result<AppOptions> systemAppOptions(std::optional<std::filesystem::path> data_dir) {
  AppOptions options;
  if (data_dir) {
    options.data_dir = *data_dir;
  } else {
    auto dir = defaultDataDir();
    if (!dir) return dir.error();
    options.data_dir = *dir;
  }
  options.credentials =
      std::shared_ptr<CredentialStore>(makeSystemCredentialStore(options.data_dir.string()));
  options.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  options.local_year = [](int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_year + 1900;
  };
  return options;
}

}  // namespace calvero
