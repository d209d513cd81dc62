// The workspace store: everything Calvero keeps lives here, one SQLite
// database file per workspace ("calvero-firm.sqlite3",
// "calvero-sample.sqlite3") inside the data folder the caller names.
//
// A store holds three tables: "matters" (each Matter stored whole as its
// JSON, beside a few summary columns so that the matter list never parses a
// record), "blobs" (the bytes of an attached file with its media type) and
// "meta" (the workspace's bookkeeping values, see the kMeta keys), and the
// full-text index of the matters that the database keeps itself
// (search_index.h). It is created on first use at the current store version;
// a store of an older version is upgraded in one transaction when it is
// first opened. A store of a newer version, a damaged file or a file that is
// not a Calvero store is refused with a kDataLoss error and left exactly as
// it was.
//
// Every operation opens the store, runs as ONE transaction (a multi-record
// write is all or nothing) and closes it again; nothing is held open between
// operations. A use case that reads and then writes on what it read runs
// both inside one write() transaction, which excludes every other writer. The journal is a write-ahead log synced in full on every
// commit, so a crash or power cut loses at most the operation in flight, and
// a busy timeout lets two processes share a workspace.
//
// Thread behaviour: a MatterStore only holds the data folder's path; every
// operation uses its own connection, so one MatterStore may be used from
// several threads at once.
//
//   MatterStore store(data_dir);
//   Status s = store.write("firm", [&](StoreTransaction& txn) -> Status {
//     auto heads = txn.headsAfter(0);      // what a new call is checked against
//     if (!heads) return heads.error();
//     return txn.insertMatters({build(*heads)});
//   });
//   Result<std::optional<Json>> since = store.getMeta("firm", kMetaInboxSince);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

struct sqlite3;

namespace calvero {

// The two workspaces; every operation refuses any other name.
inline constexpr std::string_view kFirmWorkspace = "firm";
inline constexpr std::string_view kSampleWorkspace = "sample";

// The only keys of the "meta" table.
inline constexpr std::string_view kMetaFirm = "firm";              // the Firm, without its secret
inline constexpr std::string_view kMetaSeeded = "seeded";          // true once the sample is written
inline constexpr std::string_view kMetaInboxSince = "inboxSince";  // the intake line cursor
inline constexpr std::string_view kMetaLastOpened = "lastOpened";  // instant of the last load
inline constexpr std::string_view kMetaCalendar = "calendar";      // what calendar files held

// The version of the store's layout that this build reads and writes.
// 1: matters, blobs, meta. 2: the full-text index of the matters.
inline constexpr int kStoreVersion = 2;

// The bytes of one stored file and their media type ("audio/mpeg").
struct Blob {
  std::string type;
  std::string bytes;  // binary; any byte values
};

// What the matter list shows of a matter, kept beside the stored record.
struct MatterSummary {
  std::string id;
  std::string no;
  std::string title;
  std::string createdAt;
  std::string status;
  std::string area;
  std::optional<std::string> firstCallAt;  // startedAt of the first intake
  int openConflicts = 0;                   // conflict flags without a resolution
  bool urgent = false;                     // some escalation has the level "urgent"
  bool synthetic = false;
};

// The summary of a matter as the store keeps it.
MatterSummary summarizeMatter(const Matter& matter);

class StoreTransaction;

class MatterStore {
 public:
  explicit MatterStore(std::filesystem::path data_dir);

  const std::filesystem::path& dataDir() const { return data_dir_; }
  // The database file of a workspace: "{data folder}/calvero-{workspace}.sqlite3".
  std::filesystem::path storePath(std::string_view workspace) const;

  // Every matter of the workspace in ascending order of id.
  Result<std::vector<Matter>> matters(std::string_view workspace) const;
  // The heads of every matter, in ascending order of id: a Matter holding
  // only its id, number, title, parties (without cites) and intakes (with
  // only their ids) — what a new call is numbered and checked against,
  // read without parsing whole records.
  Result<std::vector<Matter>> matterHeads(std::string_view workspace) const;

  // The heads of the matters written after the row `after` (SQLite row ids
  // grow with every insert or replacement), with their row ids in ascending
  // order, and the number of matters in the workspace — for a caller that
  // keeps the heads it has read before. Heads never change once a matter is
  // built, and matters are never deleted.
  struct HeadsAfter {
    std::vector<std::pair<int64_t, Matter>> heads;
    int64_t count = 0;
  };
  Result<HeadsAfter> matterHeadsAfter(std::string_view workspace, int64_t after) const;
  // The summary of every matter, newest "createdAt" first (texts compared
  // byte by byte), equal instants in ascending order of id: the order of the
  // matter list before new matters are moved to its head.
  Result<std::vector<MatterSummary>> matterSummaries(std::string_view workspace) const;
  // One matter by id, or nothing when no matter has that id.
  Result<std::optional<Matter>> getMatter(std::string_view workspace, std::string_view id) const;
  // Inserts new matters in one transaction: all of them are stored or, on
  // any failure (also a crash midway), none. A matter is never replaced: an
  // id that is already stored is a kConflict error and nothing is written.
  Status insertMatters(std::string_view workspace, const std::vector<Matter>& matters) const;

  // Runs `body` as ONE write transaction that excludes every other writer of
  // the workspace, in this process or another, until it ends: whatever the
  // body reads (the matters a new call is numbered and checked against, the
  // matter it changes) stays true until its writes are committed. Everything
  // the body writes is committed when it returns a success, and nothing when
  // it fails (also on a crash). Another writer's transaction is waited for
  // (up to 15 s) rather than failed. The transaction is not usable after
  // `body` returns.
  Status write(std::string_view workspace,
               const std::function<Status(StoreTransaction&)>& body) const;

  // The blob stored under the key, or nothing when the key is absent.
  Result<std::optional<Blob>> getBlob(std::string_view workspace, std::string_view key) const;
  // The value under a kMeta key, or nothing when it was never set.
  Result<std::optional<Json>> getMeta(std::string_view workspace, std::string_view key) const;
  // Inserts or replaces the value under a kMeta key; other keys are refused.
  Status setMeta(std::string_view workspace, std::string_view key, const Json& value) const;

  // Runs `read` on the workspace's database inside one read transaction, for
  // the parts of the store that live in files of their own (the search index
  // of search_index.h). The connection is not usable after `read` returns.
  Status readDatabase(std::string_view workspace, const std::function<Status(sqlite3*)>& read) const;

 private:
  std::filesystem::path data_dir_;
};

// The operations of one write transaction (MatterStore::write). Each fails
// like the store's own operation of the same name.
class StoreTransaction {
 public:
  virtual ~StoreTransaction() = default;

  // As MatterStore::matterHeadsAfter, inside this transaction.
  virtual Result<MatterStore::HeadsAfter> headsAfter(int64_t after) = 0;
  virtual Result<std::optional<Matter>> getMatter(std::string_view id) = 0;
  // New matters; an id already stored is a kConflict error.
  virtual Status insertMatters(const std::vector<Matter>& matters) = 0;
  // Writes a changed matter over the stored one with its id; kNotFound when
  // there is none.
  virtual Status updateMatter(const Matter& matter) = 0;
  // Inserts or replaces the blob under the key (a key names its matter, so
  // a blob already there is a leftover of a write that never finished).
  virtual Status putBlob(std::string_view key, const Blob& blob) = 0;
  virtual Result<std::optional<Json>> getMeta(std::string_view key) = 0;
  virtual Status setMeta(std::string_view key, const Json& value) = 0;
};

}  // namespace calvero
