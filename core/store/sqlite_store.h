// The embedded workspace store: one SQLite database file per workspace
// ("calvero-firm.sqlite3", "calvero-sample.sqlite3") inside the data folder
// the caller names. Nothing to set up; the store of one computer.
//
// A store file holds three tables: "matters" (the record as JSON beside the
// summary columns and the head), "blobs" and "meta", and the full-text index
// of the matters, written with each matter (search_index.h). It is
// created on first use at kStoreVersion (PRAGMA user_version); a file of an
// older version is upgraded in one transaction when first opened; a file of
// a newer version, a damaged file or a file that is not a Calvero store is
// refused with a kDataLoss error and left exactly as it was.
//
// Every operation opens the file, runs as one transaction and closes it
// again; nothing is held open between operations. A write transaction is
// BEGIN IMMEDIATE, which keeps every other writer out. The journal is a
// write-ahead log synced in full on every commit, so a crash or power cut
// loses at most the operation in flight, and a busy timeout lets several
// processes share a workspace. The change counter is the largest row id of
// the matters table: a changed matter is written back under a new row id
// above every other.
//
// Thread behaviour: only the data folder's path is held; every operation
// uses its own connection, so one store may be used from several threads.
#pragma once

#include <filesystem>

#include "core/store/matter_store.h"

namespace calvero {

class SqliteMatterStore final : public MatterStore {
 public:
  explicit SqliteMatterStore(std::filesystem::path data_dir);

  const std::filesystem::path& dataDir() const { return data_dir_; }
  // The database file of a workspace: "{data folder}/calvero-{workspace}.sqlite3".
  std::filesystem::path storePath(std::string_view workspace) const;

  std::string location() const override;
  Status write(std::string_view workspace,
               const std::function<Status(StoreTransaction&)>& body) const override;
  Status read(std::string_view workspace,
              const std::function<Status(StoreReader&)>& body) const override;
  Result<std::vector<MatterSummary>> matterSummaries(std::string_view workspace) const override;
  Result<int64_t> changeCounter(std::string_view workspace) const override;
  // An exclusive lock (flock) on "{data folder}/calvero-{workspace}.pull".
  Result<std::unique_ptr<InboxHold>> holdInbox(std::string_view workspace) const override;
  // An FTS5 table written with each matter (search_index.h).
  Result<std::vector<TextHit>> searchText(std::string_view workspace, const TextQuery& query,
                                          const TextSearchLimits& limits) const override;

 private:
  std::filesystem::path data_dir_;
};

}  // namespace calvero
