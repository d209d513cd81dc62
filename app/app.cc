/*
 * Dispatches named commands to use-case functions through two static tables, running commands on
 * the same workspace one at a time and caching each workspace's matter heads. invoke first checks
 * that the arguments are an object and answers the few commands that need no workspace, then tries
 * the computer table and then the workspace table. For a workspace command it reads the workspace
 * name, takes a shared owner of the current store, locks the workspace's mutex unless the entry
 * opts out, and builds a Context. The store, its address, the keyring flag and the user name sit
 * under state_mutex_, so useStore and setUserName may replace them while commands run. The heads
 * caches, keyed by store location and workspace, are refreshed by reading only rows after the last
 * one seen; matterHeads and conflictIndex both use them.
 */
#include "app/app.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "app/args.h"
#include "app/search.h"
#include "app/use_case.h"
#include "core/intake/calendar.h"
#include "core/rules/conflicts.h"
#include "core/store/credentials.h"
#include "core/store/data_dir.h"
#include "core/store/computer_settings.h"
#include "core/store/matter_store.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

using namespace cases;

using Use = Result<CommandOutput> (*)(const Context&, const CommandInput&);

// A workspace command: the name callers send, the use case it runs with a Context, and whether it
// takes the workspace lock.
struct Entry {
  const char* name;
  Use run;
  // Whether the command waits for the workspace's other commands: every one
  // that writes does; the two that the page repeats every second only read.
  bool one_at_a_time = true;
};

// Keep the declared count equal to the rows listed; commandNames reports them in this order. Only
// list_matters and changes pass false and skip the lock.
constexpr std::array<Entry, 17> kCommands = {{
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
    {"export_calendar", exportCalendar},
    {"search_matters", searchMatters},
    {"check_name", checkName},
    {"list_matters", listMatters, false},
    {"changes", changes, false},
}};

// The commands about this computer rather than a workspace.
using ComputerUse = Result<CommandOutput> (*)(App&, const CommandInput&);

// A command about this computer: it gets the App itself, so it can read or replace the store and
// user name, and it takes no workspace.
struct ComputerEntry {
  const char* name;
  ComputerUse run;
};

// invoke searches this table before the workspace table, so a name here wins, and these commands
// never take a workspace lock.
constexpr std::array<ComputerEntry, 3> kComputerCommands = {{
    {"get_computer", getComputer},
    {"check_store", checkStore},
    {"save_computer", saveComputer},
}};

}  // namespace

// Never fails: an unusable store address is kept in store_error_ instead of thrown, and each
// workspace command then reports it through store().
App::App(AppOptions options)
    : options_(std::move(options)),
      store_address_(options_.store_address),
      store_password_kept_(options_.store_password_kept),
      user_name_(normalizedUserName(options_.user_name)) {
  // Stays empty unless a kept password was read, and the store is opened with whatever it holds.
  std::string password;
  if (store_password_kept_ && !store_address_.empty() && options_.credentials) {
    // Only read when Settings put one there, so that a computer without a
    // keyring never waits for one.
    auto kept = options_.credentials->get(kSharedStorePasswordEntry);
    // A failed keyring read (an error) and a missing entry (nullopt) both leave the password empty
    // rather than stopping construction.
    if (kept && *kept) password = **kept;
  }
  // Called with an empty address too, which names this computer's own files in data_dir.
  auto store = openMatterStore(options_.data_dir, {store_address_, password});
  if (store) {
    store_ = std::move(*store);
  } else {
    store_error_ = store.error();
  }
}

// Hands out a shared owner, so a command keeps its store alive even if useStore replaces it before
// the command ends.
Result<std::shared_ptr<const MatterStore>> App::store() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  // The constructor sets exactly one of store_ and store_error_, so one of them answers here.
  if (!store_) return *store_error_;
  return store_;
}

// Commands already running keep the old store through the owner they took from store(); only later
// calls to store() see this one.
void App::useStore(std::shared_ptr<const MatterStore> store, std::string address, bool password_kept) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  store_ = std::move(store);
  store_error_.reset();
  store_address_ = std::move(address);
  store_password_kept_ = password_kept;
}

// Returns a copy taken under the lock, because useStore may replace the string at the same time.
std::string App::storeAddress() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return store_address_;
}

bool App::storePasswordKept() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return store_password_kept_;
}

std::string App::userName() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return user_name_;
}

// Normalised as in the constructor; each Context copies the name once, so only commands started
// afterwards carry the new one.
void App::setUserName(std::string name) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  user_name_ = normalizedUserName(name);
}

App::~App() = default;

// Creates the workspace's mutex on first use. std::map never moves its nodes, so the returned
// reference stays valid after mutexes_guard_ is released and after later insertions.
std::mutex& App::workspaceMutex(std::string_view workspace) {
  std::lock_guard<std::mutex> guard(mutexes_guard_);
  return workspace_mutexes_[std::string(workspace)];
}

App::HeadsCache& App::headsCache(const MatterStore& store, const std::string& workspace) {
  // The map is shared by every workspace; each entry only by its own.
  std::lock_guard<std::mutex> guard(mutexes_guard_);
  // The key joins location and workspace with a newline: a location "/d" and workspace "firm" give
  // "/d\nfirm". The reference stays valid for the same reason as a workspace mutex.
  return heads_[store.location() + "\n" + workspace];
}

namespace {

// Whether two heads hold the same values: a status change or a resolved
// flag writes a matter again without changing its head.
bool sameHead(const Matter& a, const Matter& b) {
  // Compares only what a head holds, position by position: the same parties in another order count
  // as a change.
  if (a.id != b.id || a.no != b.no || a.title != b.title || a.parties.size() != b.parties.size() ||
      a.intakes.size() != b.intakes.size()) {
    return false;
  }
  for (size_t i = 0; i < a.intakes.size(); ++i) {
    if (a.intakes[i].id != b.intakes[i].id) return false;
  }
  for (size_t i = 0; i < a.parties.size(); ++i) {
    const Party& p = a.parties[i];
    const Party& q = b.parties[i];
    if (p.id != q.id || p.name != q.name || p.role != q.role || p.kind != q.kind || p.phone != q.phone ||
        p.email != q.email) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Reads the rows after last_row and merges them into the id-sorted vector, then checks the merged
// total against the count the read reports; on a mismatch the cache is rebuilt from row 0.
template <typename ReadAfter>
Result<bool> App::refreshHeads(HeadsCache& cache, ReadAfter&& read_after) {
  bool changed = false;
  // Returns whether the number of heads now equals update.count: 3 cached heads plus 1 new one
  // against a count of 4 passes, while a count of 3 sends control to the full reread below.
  auto merge = [&](HeadsAfter update) {
    if (cache.heads.empty()) {
      // A first read: sort once rather than insert one by one.
      for (auto& [row, head] : update.heads) {
        // Tracks the highest row seen, so the next read starts after it.
        cache.last_row = std::max(cache.last_row, row);
        cache.heads.push_back(std::move(head));
        changed = true;
      }
      // Sorted by id so that later merges can use lower_bound.
      std::sort(cache.heads.begin(), cache.heads.end(),
                [](const Matter& a, const Matter& b) { return a.id < b.id; });
      return static_cast<int64_t>(cache.heads.size()) == update.count;
    }
    for (auto& [row, head] : update.heads) {
      cache.last_row = std::max(cache.last_row, row);
      // The position that keeps heads sorted by id, whether the id is already there or must be
      // inserted.
      const auto at = std::lower_bound(cache.heads.begin(), cache.heads.end(), head.id,
                                       [](const Matter& m, const std::string& id) { return m.id < id; });
      if (at != cache.heads.end() && at->id == head.id) {
        // An unchanged head is kept where it is: the index points into it.
        if (sameHead(*at, head)) continue;
        *at = std::move(head);
        changed = true;
      } else {
        // Inserting shifts later elements, one more reason the index is dropped on any change.
        cache.heads.insert(at, std::move(head));
        changed = true;
      }
    }
    return static_cast<int64_t>(cache.heads.size()) == update.count;
  };
  // With last_row 0, as in a fresh cache, this reads every head.
  auto update = read_after(cache.last_row);
  if (!update) return update.error();
  if (!merge(std::move(*update))) {
    // The store is not the one the heads were read from (it was replaced or
    // restored): read them all again.
    cache = HeadsCache{};
    auto all = read_after(0);
    if (!all) return all.error();
    // The count check of this second merge is ignored, so one call rereads at most once.
    merge(std::move(*all));
    // Counted as a change even when the values turn out equal, so the index is rebuilt.
    changed = true;
  }
  // The index points into the heads, which may have moved.
  if (changed) cache.index.reset();
  return changed;
}

// Reads through the caller's transaction, so the heads match what that transaction sees. The
// returned pointer points into the cached vector, which the next refresh of this workspace may
// change.
Result<const std::vector<Matter>*> App::matterHeads(const MatterStore& store, const std::string& workspace,
                                                    StoreTransaction& txn) {
  HeadsCache& cache = headsCache(store, workspace);
  auto refreshed = refreshHeads(cache, [&](int64_t after) { return txn.headsAfter(after); });
  if (!refreshed) return refreshed.error();
  return &cache.heads;
}

// Reads straight from the store rather than in a transaction. The index is built lazily over the
// cached heads and reused until a refresh drops it.
Result<const ConflictIndex*> App::conflictIndex(const MatterStore& store, const std::string& workspace) {
  HeadsCache& cache = headsCache(store, workspace);
  auto refreshed =
      refreshHeads(cache, [&](int64_t after) { return store.matterHeadsAfter(workspace, after); });
  if (!refreshed) return refreshed.error();
  // Absent on first use and after any refresh that changed a head.
  if (!cache.index) cache.index = std::make_shared<const ConflictIndex>(cache.heads);
  return cache.index.get();
}

// Table commands first, then computer commands, then the four names that invoke handles by name.
std::vector<std::string> App::commandNames() {
  std::vector<std::string> names;
  for (const auto& e : kCommands) names.emplace_back(e.name);
  for (const auto& e : kComputerCommands) names.emplace_back(e.name);
  names.emplace_back("known_zone");
  names.emplace_back("pull_inbox");
  names.emplace_back("read_transcript_file");
  names.emplace_back("verify_bundle");
  return names;
}

// Checks run in order: object arguments, then the commands that need no workspace, then computer
// commands, then the workspace table, with pull_inbox recognised by name.
Result<CommandOutput> App::invoke(std::string_view command, const CommandInput& input) {
  // Checked first, so every later argument read can assume an object.
  if (!input.args.is_object()) return invalid("the arguments must be a JSON object");
  if (command == "known_zone") {
    auto zone = textArg(input.args, "zone");
    if (!zone) return zone.error();
    Json out = Json::object();
    out["known"] = isKnownZone(*zone);
    // Answered here without touching any store.
    return CommandOutput{std::move(out), std::nullopt, "", ""};
  }
  if (command == "read_transcript_file") return readTranscriptFile(input);
  if (command == "verify_bundle") return verifyBundle(input);
  const auto computer = std::find_if(kComputerCommands.begin(), kComputerCommands.end(),
                                     [&](const ComputerEntry& e) { return command == e.name; });
  if (computer != kComputerCommands.end()) return computer->run(*this, input);
  const auto entry = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Entry& e) { return command == e.name; });
  // pull_inbox gets past this check with entry at end(), and it returns below before entry is
  // dereferenced.
  if (entry == kCommands.end() && command != "pull_inbox") {
    return makeError(ErrorCode::kNotFound, "unknown command \"" + std::string(command) + "\"");
  }
  // Read before the store is fetched, so a bad workspace name fails even when no store could be
  // opened.
  auto ws = workspaceArg(input.args);
  if (!ws) return ws.error();
  // The store as it is now stays alive for the whole command, also when
  // Settings put another in its place meanwhile.
  auto store = this->store();
  if (!store) return store.error();
  // Gets the workspace mutex unlocked and decides itself when to lock it.
  if (command == "pull_inbox") return pullInboxCommand(*this, **store, *ws, workspaceMutex(*ws));
  // Deferred so that commands marked false never lock; when locked, it is released as the command
  // returns.
  std::unique_lock<std::mutex> lock(workspaceMutex(*ws), std::defer_lock);
  if (entry->one_at_a_time) lock.lock();
  // The clock and the user name are read once here, so a command works with one instant and one
  // name throughout.
  const Context context{*this, **store, *ws, options_.now_ms(), userName()};
  return entry->run(context, input);
}

// Resolves the data folder, loads this computer's settings, then takes the store address by
// priority: the given store, a non-empty CALVERO_STORE, else the settings.
Result<AppOptions> systemAppOptions(std::optional<std::filesystem::path> data_dir,
                                    std::optional<std::string> store) {
  AppOptions options;
  if (data_dir) {
    options.data_dir = *data_dir;
  } else {
    auto dir = defaultDataDir();
    if (!dir) return dir.error();
    options.data_dir = *dir;
  }
  auto settings = loadComputerSettings(options.data_dir);
  if (!settings) return settings.error();
  options.user_name = settings->userName;
  const char* env = std::getenv("CALVERO_STORE");
  // Only the settings branch copies storePasswordKept; an address from the option or the
  // environment leaves it false, so the keyring is not read for it.
  if (store) {
    options.store_given_by = "--store";
  } else if (env != nullptr && *env != '\0') {
    store = env;
    options.store_given_by = "CALVERO_STORE";
  } else {
    store = settings->storeAddress;
    options.store_password_kept = settings->storePasswordKept;
  }
  // Every chosen address, including one from the settings, passes this check before use.
  auto address = checkStoreAddress(*store);
  if (!address) return address.error();
  options.store_address = std::move(*address);
  options.credentials =
      std::shared_ptr<CredentialStore>(makeSystemCredentialStore(options.data_dir.string()));
  options.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  options.local_year = [](int64_t ms) {
    // Integer division drops the milliseconds: 1999 ms gives second 1.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    // The POSIX reentrant form writes into local rather than a shared static buffer, so concurrent
    // commands do not interfere.
    localtime_r(&seconds, &local);
    // tm_year counts years since 1900, hence the addition.
    return local.tm_year + 1900;
  };
  return options;
}

}  // namespace calvero
