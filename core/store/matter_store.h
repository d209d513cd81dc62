// The workspace store: everything Calvero keeps about a workspace's matters
// lives here. One contract, two engines:
//
//   - SqliteMatterStore (sqlite_store.h), the embedded default: one SQLite
//     file per workspace in this computer's data folder;
//   - PostgresMatterStore (pg_store.h), the shared store of a firm with
//     several computers: one PostgreSQL database holding every workspace.
//
// openMatterStore (store_address.h) picks the engine from the store address;
// callers never ask which engine they have.
//
// A store holds, per workspace, matters (each Matter whole, beside a few
// summary columns so that the matter list never parses a record), blobs
// (the bytes of an attached file with its media type) and meta values (the
// workspace's bookkeeping, see the kMeta keys). It is created on first use
// at store version kStoreVersion; a store of a newer version, a damaged one
// or one that is not a Calvero store is refused with a kDataLoss error and
// left exactly as it was.
//
// Every operation runs as ONE transaction: a multi-record write is all or
// nothing, also when the process dies or the connection drops midway. A use
// case that reads and then writes on what it read runs both inside one
// write() transaction, which excludes every other writer of the workspace —
// in this process, another process, or on another computer — until it ends.
// Each write transaction moves the workspace's change counter, which only
// ever grows: a reader that keeps what it read before asks for the matters
// written since.
//
// Thread behaviour: a store may be used from several threads at once; every
// operation uses a connection of its own for its duration.
//
//   std::unique_ptr<MatterStore> store = ...;
//   Status s = store->write("firm", [&](StoreTransaction& txn) -> Status {
//     auto heads = txn.headsAfter(0);      // what a new call is checked against
//     if (!heads) return heads.error();
//     return txn.insertMatters({build(*heads)});
//   });
//   Result<std::optional<Json>> since = store->getMeta("firm", kMetaInboxSince);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"
#include "core/store/search_index.h"

namespace calvero {

// The two workspaces; every operation refuses any other name.
inline constexpr std::string_view kFirmWorkspace = "firm";
inline constexpr std::string_view kSampleWorkspace = "sample";

// The only keys of the meta values.
inline constexpr std::string_view kMetaFirm = "firm";              // the Firm, without its secret
inline constexpr std::string_view kMetaSeeded = "seeded";          // true once the sample is written
inline constexpr std::string_view kMetaInboxSince = "inboxSince";  // the intake line cursor
inline constexpr std::string_view kMetaLastOpened = "lastOpened";  // instant of the last load
inline constexpr std::string_view kMetaCalendar = "calendar";      // what calendar files held

// Every kMeta key, in a fixed order.
inline constexpr std::string_view kMetaKeys[] = {kMetaFirm, kMetaSeeded, kMetaInboxSince,
                                                 kMetaLastOpened, kMetaCalendar};

// The version of the store's layout that this build reads and writes.
// 1: matters, blobs, meta. 2: the full-text index of the matters. 3: the
// index written by the store rather than by triggers (SQLite; nothing
// changed in a PostgreSQL store).
inline constexpr int kStoreVersion = 3;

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

// The heads of the matters written after a point of the workspace's change
// counter, each with the counter value of its last write, in ascending
// order of it, and the number of matters in the workspace. A head is a
// Matter holding only its id, number, title, parties (without cites) and
// intakes (with only their ids): what a new call is numbered and checked
// against, read without parsing whole records. A changed matter is written
// again, so it comes back with its new head; matters are never deleted.
struct HeadsAfter {
  std::vector<std::pair<int64_t, Matter>> heads;
  int64_t count = 0;
};

// Takes one piece of a stored file (StoreReader::readBlobParts).
using BlobParts = std::function<Status(std::span<const uint8_t> piece)>;

// The reads of one transaction (MatterStore::read and ::write): everything
// read inside one transaction is one consistent view of the workspace.
class StoreReader {
 public:
  virtual ~StoreReader() = default;

  virtual Result<HeadsAfter> headsAfter(int64_t after) = 0;
  // One matter by id, or nothing when no matter has that id.
  virtual Result<std::optional<Matter>> getMatter(std::string_view id) = 0;
  // The id of every matter, in ascending byte order.
  virtual Result<std::vector<std::string>> matterIds() = 0;
  // The blob stored under the key, or nothing when the key is absent.
  virtual Result<std::optional<Blob>> getBlob(std::string_view key) = 0;
  // The bytes of the blob under the key handed to `part` a piece at a time,
  // in order, so that a caller passing them on never holds the whole file;
  // false when the key is absent. A failure of `part` ends the reading and
  // is returned. Read whole and handed on at once unless an engine can do
  // better.
  virtual Result<bool> readBlobParts(std::string_view key, const BlobParts& part);
  // The key of every blob, in ascending byte order.
  virtual Result<std::vector<std::string>> blobKeys() = 0;
  // The value under a kMeta key, or nothing when it was never set.
  virtual Result<std::optional<Json>> getMeta(std::string_view key) = 0;
};

// The operations of one write transaction (MatterStore::write).
class StoreTransaction : public StoreReader {
 public:
  // New matters; an id already stored is a kConflict error. A matter
  // without an id is a kInvalidArgument error.
  virtual Status insertMatters(const std::vector<Matter>& matters) = 0;
  // Writes a changed matter over the stored one with its id; kNotFound when
  // there is none.
  virtual Status updateMatter(const Matter& matter) = 0;
  // Inserts or replaces the blob under the key (a key names its matter, so
  // a blob already there is a leftover of a write that never finished). An
  // empty key is a kInvalidArgument error.
  virtual Status putBlob(std::string_view key, const Blob& blob) = 0;
  // Inserts or replaces the value under a kMeta key; other keys are refused
  // with kInvalidArgument.
  virtual Status setMeta(std::string_view key, const Json& value) = 0;
};

// Held by one inbox pull of a workspace for as long as it lives (see
// MatterStore::holdInbox).
class InboxHold {
 public:
  virtual ~InboxHold() = default;
};

class MatterStore {
 public:
  virtual ~MatterStore() = default;

  // Where the store is, for messages and for telling stores apart: the data
  // folder's path, or the shared store's address without its password.
  virtual std::string location() const = 0;

  // Runs `body` as ONE write transaction that excludes every other writer of
  // the workspace until it ends: whatever the body reads (the matters a new
  // call is numbered and checked against, the matter it changes) stays true
  // until its writes are committed. Everything the body writes is committed
  // when it returns a success, and nothing when it fails (also on a crash or
  // a lost connection). Another writer's transaction is waited for (up to
  // 15 s) rather than failed. The transaction is not usable after `body`
  // returns.
  virtual Status write(std::string_view workspace,
                       const std::function<Status(StoreTransaction&)>& body) const = 0;
  // Runs `body` in one reading transaction: one consistent view of the
  // workspace, however many reads the body makes, while writers go on.
  virtual Status read(std::string_view workspace,
                      const std::function<Status(StoreReader&)>& body) const = 0;

  // The summary of every matter, newest "createdAt" first (texts compared
  // byte by byte), equal instants in ascending order of id: the order of the
  // matter list before new matters are moved to its head.
  virtual Result<std::vector<MatterSummary>> matterSummaries(std::string_view workspace) const = 0;
  // The workspace's change counter: it grows with every matter written or
  // changed, by anyone, and stays put otherwise. 0 for an empty workspace.
  virtual Result<int64_t> changeCounter(std::string_view workspace) const = 0;

  // Keeps other inbox pulls of the workspace out — in other processes and on
  // other computers — while the returned hold lives; nothing when another
  // pull holds it now. The hold does not keep writers out.
  virtual Result<std::unique_ptr<InboxHold>> holdInbox(std::string_view workspace) const = 0;

  // The places of the workspace's matters that hold every word of the
  // query (or its phone key), most relevant first (search_index.h). Every
  // place found holds every word; relevance prefers short fields and weighs
  // what the field is: a matter number, a name, a phone number or an e-mail
  // address counts three times a transcript line, a title twice. A query
  // without words or phone key finds nothing. The index is kept by the
  // store in the same transaction as every matter written.
  virtual Result<std::vector<TextHit>> searchText(std::string_view workspace, const TextQuery& query,
                                                  const TextSearchLimits& limits) const = 0;

  // Single operations, each one transaction of its own.

  // Every matter of the workspace in ascending order of id.
  Result<std::vector<Matter>> matters(std::string_view workspace) const;
  // The heads of every matter (see HeadsAfter), in ascending order of id.
  Result<std::vector<Matter>> matterHeads(std::string_view workspace) const;
  Result<HeadsAfter> matterHeadsAfter(std::string_view workspace, int64_t after) const;
  Result<std::optional<Matter>> getMatter(std::string_view workspace, std::string_view id) const;
  // Inserts new matters: all of them are stored or, on any failure, none.
  Status insertMatters(std::string_view workspace, const std::vector<Matter>& matters) const;
  Result<std::optional<Blob>> getBlob(std::string_view workspace, std::string_view key) const;
  Result<bool> readBlobParts(std::string_view workspace, std::string_view key, const BlobParts& part) const;
  Result<std::optional<Json>> getMeta(std::string_view workspace, std::string_view key) const;
  Status setMeta(std::string_view workspace, std::string_view key, const Json& value) const;
};

// Helpers shared by the engines.
namespace store_internal {

bool isWorkspace(std::string_view workspace);
bool isMetaKey(std::string_view key);
// kInvalidArgument unless `workspace` is one of the two.
Status checkWorkspace(std::string_view workspace);
// `text` in double quotes, for messages.
std::string inQuotes(std::string_view text);

// A record's JSON as stored. Text that is not valid UTF-8 (a bug upstream)
// is stored with U+FFFD rather than failing the whole write.
std::string storedJson(const Json& value);
// The stored form of a matter's head (see HeadsAfter), and back; nothing
// when the text is damaged.
std::string encodeHeads(const Matter& matter);
std::optional<Matter> decodeHeads(std::string_view text);

// A stored record or head read back, or the kDataLoss error that names the
// workspace.
Result<Matter> storedMatter(std::string_view json, std::string_view workspace);
Result<Matter> storedHead(std::string_view heads, std::string_view workspace);
Result<Json> storedMeta(std::string_view json, std::string_view key, std::string_view workspace);

}  // namespace store_internal

}  // namespace calvero
