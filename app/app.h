// The use cases of Calvero behind one command table.
//
// Every front door — the command line, the browser-mode server and the
// desktop bridge — turns a request into a command name with JSON arguments
// (and, for file contents, a raw byte payload) and calls App::invoke. The
// use case reads what it needs from the workspace store, calls the pure core,
// writes back in one transaction and returns the changed records. A
// behaviour is therefore written once, here.
//
// Commands and their arguments (every command takes "workspace": "firm" or
// "sample"):
//   open_workspace {}                       → {workspace, firm, matters, newIds, lastOpened}
//   get_firm {}                             → {firm, keyringError?}, without opening the
//                                             workspace; keyringError when the secret
//                                             could not be read from the keyring
//   get_matter {id}                         → {matter, summaryParts, missingItems, summary,
//                                              conversationWarning?}
//   add_call {transcript | transcriptBytes, startedAt, callerNumber?, recordingName?,
//             recordingType?, anyway?}
//            payload: the recording's bytes (optional)
//                                           → {matter view, progress}; or, for a
//                                             transcript that reads as no
//                                             conversation and without anyway
//                                             true, {warning} and nothing built
//   read_transcript_file {}  payload: a transcript file's bytes
//                                           → {text}: a Word document's
//                                             paragraphs, any other file's text
//                                             (no workspace needed)
//   move_status {id, status}                → Matter
//   complete_intake {id}                    → Matter
//   resolve_flag {id, flagId, state, note}  → Matter
//   attach_document {id, name, type}  payload: the file's bytes → Matter
//   get_blob {key}                          → bytes with their media type
//   save_firm {firm, secret?}               → {firm}
//   known_zone {zone}                       → {known}
//   export_matter {id, deliver?, reveal?}   → {path, file, matter view}, or with deliver
//                                             false the ZIP bytes and {file, matter view}
//   export_all {deliver?, reveal?}          → {path, file, count}, or the ZIP bytes
//   export_calendar {id?, deliver?, reveal?} → {path, file, count, cancelled}, or the
//                                             iCalendar bytes: the candidate deadlines of
//                                             every open matter, or of matter `id`
//   verify_bundle {}  payload: a bundle's bytes → {intact, verdict, entries}; no workspace
//   search_matters {query, limit?}          → {query, hits}: the places of the matters
//                                             that match, ranked (app/search.h)
//   check_name {name, company?, side?, phone?, email?}
//                                           → {checked, matches}: the conflict check's
//                                             matches of a name against every party;
//                                             nothing is stored (app/search.h)
//   list_matters {}                         → {matters, changes}: the matter list
//                                             as open_workspace gives it, without
//                                             counting as an opening
//   changes {}                              → {changes}: the workspace's change
//                                             counter, which moves whenever a
//                                             matter is added or changed, here
//                                             or on another computer
//
// This computer's own settings (no workspace needed):
//   get_computer {}                         → {userName, storeAddress, storeGivenBy?,
//                                              storePasswordKept, location}
//   check_store {storeAddress, storePassword?}  → {location}, once the store at
//                                             that address answered
//   save_computer {userName?, storeAddress?, storePassword?}
//                                           → as get_computer, with storeChanged
//                                             true when the commands that follow
//                                             use another store
//
// Expected failures come back as Error values with one line of text.
//
// Thread behaviour: invoke may be called from several threads; use cases on
// the same workspace run one at a time so that no update is lost (list_matters
// and changes, which only read, do not wait for them). Across processes and
// computers the store's write transactions keep writers apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/spooled_file.h"
#include "core/base/result.h"
#include "core/records/json.h"
#include "core/records/records.h"

namespace calvero {

class ConflictIndex;
class CredentialStore;
class MatterStore;
class StoreTransaction;

struct AppOptions {
  std::filesystem::path data_dir;
  // The workspace store: "" for this computer's own SQLite files in
  // data_dir, or the postgresql:// address of the firm's shared store.
  std::string store_address;
  // Set when the address was given for this run alone ("--store",
  // "CALVERO_STORE"): Settings then cannot change the store.
  std::string store_given_by;
  // Whether the keyring holds the shared store's password (Settings kept
  // it there); it is read only then.
  bool store_password_kept = false;
  // The name of whoever uses this computer: resolutions, timeline entries
  // and exports made here carry it.
  std::string user_name = "Attorney";
  std::shared_ptr<CredentialStore> credentials;
  // The current instant in milliseconds since 1970; tests fix it.
  std::function<int64_t()> now_ms;
  // The calendar year of an instant (milliseconds) in the computer's own
  // time zone; tests fix it.
  std::function<int(int64_t)> local_year;
  // Where exports are saved; the user's deliverables folder when absent.
  std::optional<std::filesystem::path> deliverables_dir;
  // Shows a saved export in the file manager (only when a command asks);
  // revealInFileManager when absent.
  std::function<void(const std::filesystem::path&)> reveal_file;
};

struct CommandInput {
  Json args = Json::object();
  std::string payload;  // raw bytes for commands that carry a file
};

struct CommandOutput {
  Json value;                        // the JSON result
  std::optional<std::string> bytes;  // a byte result (get_blob, exports)
  std::string media_type;            // of `bytes` or `spooled`
  std::string file_name;             // of `bytes` or `spooled`, when it is a download
  // When not empty, the JSON result already written as compact text (and
  // `value` is null): a long matter list goes out without a Json value of
  // every entry being built first.
  std::string json_text = {};
  // A byte result in a file rather than in `bytes` (an export downloaded
  // in browser mode).
  std::shared_ptr<const SpooledFile> spooled = {};
};

// The JSON result as compact text: json_text, or `value` written.
inline std::string resultJsonText(const CommandOutput& output) {
  return output.json_text.empty() ? stringify(output.value) : output.json_text;
}

// The JSON result as a Json value: `value`, or json_text read back (the
// app's own text, so always a document).
inline Json resultJson(const CommandOutput& output) {
  return output.json_text.empty() ? output.value : Json::parse(output.json_text);
}

class App {
 public:
  explicit App(AppOptions options);
  ~App();

  Result<CommandOutput> invoke(std::string_view command, const CommandInput& input);

  // The names of every command of the table, in table order.
  static std::vector<std::string> commandNames();

  // The options the app started with; the store and the user's name may
  // have changed since (store(), userName()).
  const AppOptions& options() const { return options_; }

  // The store the commands use now, or why there is none (an address that
  // cannot be used).
  Result<std::shared_ptr<const MatterStore>> store() const;
  // Puts another store in place for the commands that follow; the heads read
  // from the previous one are forgotten.
  void useStore(std::shared_ptr<const MatterStore> store, std::string address, bool password_kept);
  // The address of the store in use ("" for this computer's own) and whether
  // its password is kept in the keyring.
  std::string storeAddress() const;
  bool storePasswordKept() const;
  std::string userName() const;
  void setUserName(std::string name);

  // The heads of the workspace's matters (id, number, title, parties,
  // intake ids), sorted by id: what a new call is numbered and checked
  // against. Kept between commands and brought up to date inside the
  // caller's write transaction on `store`, reading only the matters written
  // since. The caller holds the workspace's lock (invoke does).
  Result<const std::vector<Matter>*> matterHeads(const MatterStore& store, const std::string& workspace,
                                                 StoreTransaction& txn);

  // The conflict check's index of every party of the workspace, for
  // look-ups that store nothing: the heads are brought up to date with a
  // read of the matters written since, and the index is built again only
  // when a head has changed. The caller holds the workspace's lock (invoke
  // does); the index stays valid until the next command of the workspace.
  Result<const ConflictIndex*> conflictIndex(const MatterStore& store, const std::string& workspace);

 private:
  struct HeadsCache;
  std::mutex& workspaceMutex(std::string_view workspace);
  HeadsCache& headsCache(const MatterStore& store, const std::string& workspace);
  // Merges the heads written after the cache's last row, as `read_after`
  // reads them; true when any head changed.
  template <typename ReadAfter>
  Result<bool> refreshHeads(HeadsCache& cache, ReadAfter&& read_after);

  AppOptions options_;
  mutable std::mutex state_mutex_;  // guards the four below
  std::shared_ptr<const MatterStore> store_;
  std::optional<Error> store_error_;
  std::string store_address_;
  bool store_password_kept_ = false;
  std::string user_name_;
  std::mutex mutexes_guard_;
  std::map<std::string, std::mutex, std::less<>> workspace_mutexes_;
  struct HeadsCache {
    int64_t last_row = 0;
    std::vector<Matter> heads;  // sorted by id
    // Built over `heads` when a look-up needs it; dropped when they change.
    std::shared_ptr<const ConflictIndex> index;
  };
  // By store location and workspace. The map under mutexes_guard_; each
  // entry under its workspace's lock.
  std::map<std::string, HeadsCache, std::less<>> heads_;
};

// Options for the real computer: the data folder of CALVERO_DATA_DIR or the
// XDG data folder, the store named by `store` (the --store option), else by
// CALVERO_STORE, else by this computer's settings, the user's name from
// those settings, the system keyring, the system clock and local time zone.
// Fails when no data folder can be named, when the store address is not one
// (saying why), or when this computer's settings cannot be read.
Result<AppOptions> systemAppOptions(std::optional<std::filesystem::path> data_dir = std::nullopt,
                                    std::optional<std::string> store = std::nullopt);

}  // namespace calvero
