#include "core/store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "core/records/json.h"
#include "core/store/search_index.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;
using namespace store_internal;

// Long enough for another process to finish a large write (a pull of many
// calls, a recording being attached) before this one gives up.
constexpr int kBusyTimeoutMs = 15000;

// Written once, when a store is created. The index covers the matter list so
// that listing many thousands of matters reads neither a record nor the
// table itself.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE matters (
  id TEXT PRIMARY KEY NOT NULL,
  no TEXT NOT NULL,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL,
  status TEXT NOT NULL,
  area TEXT NOT NULL,
  first_call_at TEXT,
  open_conflicts INTEGER NOT NULL,
  urgent INTEGER NOT NULL,
  synthetic INTEGER NOT NULL,
  heads TEXT NOT NULL,
  record TEXT NOT NULL
);
CREATE INDEX matters_list ON matters (created_at DESC, id, no, title, status, area,
                                      first_call_at, open_conflicts, urgent, synthetic);
CREATE TABLE blobs (
  key TEXT PRIMARY KEY NOT NULL,
  type TEXT NOT NULL,
  bytes BLOB NOT NULL
);
CREATE TABLE meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
)sql";

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

std::string columnText(sqlite3_stmt* stmt, int col) {
  const auto* text = sqlite3_column_text(stmt, col);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

// The store of one workspace, open for one operation.
class Connection {
 public:
  static Result<Connection> open(const fs::path& path, std::string_view workspace);

  // Runs `body` in one transaction (IMMEDIATE when it writes, so that two
  // writers wait for each other instead of failing halfway) and commits it;
  // any failure rolls everything back.
  template <typename Body>
  Status transaction(bool write, Body&& body) {
    if (Status s = exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); !s) return s;
    Status result = body();
    if (result) result = exec("COMMIT");
    if (!result) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
  }

  Status exec(const char* sql) {
    int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status(Ok{}) : Status(failure(rc));
  }

  Result<Stmt> prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) return failure(rc);
    return stmt;
  }

  Status bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    return checked(sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8));
  }
  Status bindBlob(sqlite3_stmt* stmt, int index, std::string_view bytes) {
    // `bytes` outlives the statement's step in every caller: no copy of a
    // possibly large recording.
    return checked(sqlite3_bind_blob64(stmt, index, bytes.empty() ? "" : bytes.data(),
                                       bytes.size(), SQLITE_STATIC));
  }
  Status bindInt(sqlite3_stmt* stmt, int index, int64_t value) {
    return checked(sqlite3_bind_int64(stmt, index, value));
  }
  Status bindOptionalText(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
    return text ? bindText(stmt, index, *text) : checked(sqlite3_bind_null(stmt, index));
  }

  // One step of a statement: true with a row, false when done.
  Result<bool> step(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return failure(rc);
  }

  Status checked(int rc) { return rc == SQLITE_OK ? Status(Ok{}) : Status(failure(rc)); }

  sqlite3* handle() const { return db_.get(); }

  // The error of a failed SQLite call, as the caller sees it.
  Error failure(int rc) const;

 private:
  Connection(sqlite3* db, fs::path path, std::string workspace)
      : db_(db), path_(std::move(path)), workspace_(std::move(workspace)) {}

  Status prepareForUse();
  Status createSchema();
  Status upgrade();
  Status writeVersion();
  Status useWriteAheadLog();
  Result<int> queryInt(const char* sql);
  Error newerVersion(int version) const;

  std::unique_ptr<sqlite3, DbCloser> db_;
  fs::path path_;
  std::string workspace_;
};

Error Connection::failure(int rc) const {
  const char* detail = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
  std::string store = "The " + inQuotes(workspace_) + " workspace store";
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return makeError(ErrorCode::kDataLoss,
                       store + " at " + path_.string() + " is damaged or is not a Calvero store (" +
                           detail + "); it was left as it is");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return makeError(ErrorCode::kUnavailable,
                       store + " is busy in another Calvero process; try again");
    case SQLITE_FULL:
      return makeError(ErrorCode::kUnavailable,
                       store + " could not be written: the disk is full");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_AUTH:
      return makeError(ErrorCode::kUnavailable, store + " at " + path_.string() +
                                                    " cannot be used: " + detail);
    case SQLITE_TOOBIG:
      return makeError(ErrorCode::kInvalidArgument, store + " cannot hold a value this large");
    default:
      return makeError(ErrorCode::kInternal, store + " failed: " + std::string(detail));
  }
}

Error Connection::newerVersion(int version) const {
  return makeError(ErrorCode::kDataLoss,
                   "The " + inQuotes(workspace_) + " workspace store at " + path_.string() +
                       " was written by a newer version of Calvero (store version " +
                       std::to_string(version) + "; this version reads version " +
                       std::to_string(kStoreVersion) + "); it was left as it is");
}

Result<int> Connection::queryInt(const char* sql) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt.error();
  auto row = step(stmt->get());
  if (!row) return row.error();
  return *row ? sqlite3_column_int(stmt->get(), 0) : 0;
}

Result<Connection> Connection::open(const fs::path& path, std::string_view workspace) {
  std::string store = "The " + inQuotes(workspace) + " workspace store";
  std::error_code ec;
  const fs::path dir = path.parent_path();
  if (fs::create_directories(dir, ec)) {
    // Matters are confidential: a folder Calvero creates is the user's alone.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec) {
    return makeError(ErrorCode::kUnavailable,
                     store + " cannot be used: the folder " + dir.string() +
                         " cannot be created (" + ec.message() + ")");
  }
  // Create the file ourselves, readable by the user only; SQLite gives its
  // journal files the same permissions. O_CREAT without O_TRUNC never changes
  // an existing file, and an empty file is an empty database.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return makeError(ErrorCode::kUnavailable, store + " at " + path.string() +
                                                  " cannot be opened: " +
                                                  std::generic_category().message(errno));
  }
  ::close(fd);

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Connection connection(raw, path, std::string(workspace));
  if (rc != SQLITE_OK) return connection.failure(rc);
  if (Status s = connection.prepareForUse(); !s) return s.error();
  return connection;
}

// Checks the file before anything could write to it, creates the tables in a
// new store, and sets the connection's journal and sync modes.
Status Connection::prepareForUse() {
  sqlite3* db = db_.get();
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A store file could come from anywhere: keep its schema from being edited
  // around SQLite's own checks.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // The store's own trigger keeps its full-text index whole when a matter
  // row is removed (search_index.h): it writes an FTS5 table, which SQLite
  // allows only to a trusted schema. Trusting it opens nothing beyond
  // the database itself: no function of ours is registered, and extension
  // loading and the FTS3 tokenizer hook are refused to any schema whatever
  // this setting says.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);

  // Reading the version reads and checks the file's header page (a file
  // that is not a database, or is shorter than its header says, fails
  // here), and nothing has been written yet.
  auto version = queryInt("PRAGMA user_version");
  if (!version) return version.error();
  if (*version > kStoreVersion) return newerVersion(*version);
  if (*version == 0) {
    if (Status s = createSchema(); !s) return s;
  } else if (Status s = useWriteAheadLog(); !s) {
    return s;
  } else if (*version < kStoreVersion) {
    if (Status up = upgrade(); !up) return up;
  }
  return exec("PRAGMA synchronous = FULL");
}

Status Connection::createSchema() {
  auto tables = queryInt("SELECT count(*) FROM sqlite_schema");
  if (!tables) return tables.error();
  if (*tables > 0) {
    // Another Calvero process may have created the store since its version
    // was read: the tables and the version are committed together.
    auto now = queryInt("PRAGMA user_version");
    if (!now) return now.error();
    if (*now > kStoreVersion) return newerVersion(*now);
    if (*now == kStoreVersion) return useWriteAheadLog();
    if (*now > 0) {
      if (Status s = useWriteAheadLog(); !s) return s;
      return upgrade();
    }
    return makeError(ErrorCode::kDataLoss,
                     "The " + inQuotes(workspace_) + " workspace store at " + path_.string() +
                         " is not a Calvero store; it was left as it is");
  }
  // The journal mode cannot change inside a transaction; on an empty file it
  // only writes the new database's header.
  if (Status s = useWriteAheadLog(); !s) return s;
  return transaction(true, [&]() -> Status {
    // Another process may have created the store since the check above.
    auto now = queryInt("PRAGMA user_version");
    if (!now) return now.error();
    if (*now > kStoreVersion) return newerVersion(*now);
    if (*now == kStoreVersion) return Ok{};
    if (Status s = exec(kCreateSchema); !s) return s;
    if (Status s = exec(searchIndexSchemaSql()); !s) return s;
    return writeVersion();
  });
}

Result<std::vector<std::string>> readTexts(Connection& db, const char* sql);
Result<std::optional<Matter>> readMatter(Connection& db, std::string_view workspace, std::string_view id);

// Brings a store written by an earlier version up to this one in one
// transaction: all of it or, on any failure (also a crash), none. Another
// process may have upgraded it since its version was read.
Status Connection::upgrade() {
  return transaction(true, [&]() -> Status {
    auto now = queryInt("PRAGMA user_version");
    if (!now) return now.error();
    if (*now > kStoreVersion) return newerVersion(*now);
    if (*now == kStoreVersion) return Ok{};
    if (*now < 2) {
      // The full-text index, filled with the matters already stored, one
      // at a time.
      if (Status s = exec(searchIndexSchemaSql()); !s) return s;
      auto ids = readTexts(*this, "SELECT id FROM matters ORDER BY rowid");
      if (!ids) return ids.error();
      for (const std::string& id : *ids) {
        auto matter = readMatter(*this, workspace_, id);
        if (!matter) return matter.error();
        if (Status s = sqliteIndexMatter(handle(), workspace_, **matter); !s) return s;
      }
    } else if (*now < 3) {
      // Version 2 kept the index with triggers that walked each written
      // record; the store now writes it itself.
      if (Status s = exec("DROP TRIGGER IF EXISTS matters_search_insert;"
                          " DROP TRIGGER IF EXISTS matters_search_update;");
          !s) {
        return s;
      }
    }
    return writeVersion();
  });
}

Status Connection::writeVersion() {
  return exec(("PRAGMA user_version = " + std::to_string(kStoreVersion)).c_str());
}

// Switching a new file to the write-ahead log takes it for a moment alone.
// When two openers switch at once, SQLite refuses one of them at once
// rather than wait (waiting could deadlock), so the refused one tries again
// for as long as the busy timeout.
Status Connection::useWriteAheadLog() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int rc = sqlite3_exec(db_.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return Ok{};
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return failure(rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One row of the "matters" table, ready to bind.
struct MatterRow {
  MatterSummary summary;
  std::string heads;
  std::string record;
};

MatterRow matterRow(const Matter& matter) {
  return MatterRow{summarizeMatter(matter), encodeHeads(matter), storedJson(toJson(matter))};
}

// Writes rows into the matters table. A new matter is inserted and never
// replaces a stored one: an id that is already taken fails the write (and
// with it the transaction) instead of overwriting someone's matter.
Status writeMatterRows(Connection& db, const std::vector<MatterRow>& rows) {
  auto stmt = db.prepare(
      "INSERT INTO matters (id, no, title, created_at, status, area, first_call_at,"
      " open_conflicts, urgent, synthetic, heads, record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return stmt.error();
  sqlite3_stmt* s = stmt->get();
  for (const MatterRow& row : rows) {
    const MatterSummary& m = row.summary;
    std::array<Status, 12> bound = {
        db.bindText(s, 1, m.id),           db.bindText(s, 2, m.no),
        db.bindText(s, 3, m.title),        db.bindText(s, 4, m.createdAt),
        db.bindText(s, 5, m.status),       db.bindText(s, 6, m.area),
        db.bindOptionalText(s, 7, m.firstCallAt), db.bindInt(s, 8, m.openConflicts),
        db.bindInt(s, 9, m.urgent ? 1 : 0), db.bindInt(s, 10, m.synthetic ? 1 : 0),
        db.bindText(s, 11, row.heads),     db.bindText(s, 12, row.record)};
    for (const Status& b : bound) {
      if (!b) return b;
    }
    if (auto done = db.step(s); !done) {
      const int code = sqlite3_extended_errcode(db.handle());
      if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
        return makeError(ErrorCode::kConflict, "A matter with the id \"" + m.id +
                                                   "\" is already stored; nothing was written");
      }
      return done.error();
    }
    sqlite3_reset(s);
  }
  return Ok{};
}

Status invalidArgument(std::string message) {
  return makeError(ErrorCode::kInvalidArgument, std::move(message));
}

}  // namespace

namespace {

// The operations themselves, each on a connection inside a transaction that
// its caller runs.

// One column of every row of a query, as texts.
Result<std::vector<std::string>> readTexts(Connection& db, const char* sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.error();
  for (;;) {
    auto row = db.step(stmt->get());
    if (!row) return row.error();
    if (!*row) return out;
    out.push_back(columnText(stmt->get(), 0));
  }
}

Result<int64_t> readInt(Connection& db, const char* sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.error();
  auto row = db.step(stmt->get());
  if (!row) return row.error();
  return *row ? sqlite3_column_int64(stmt->get(), 0) : int64_t{0};
}

Result<HeadsAfter> readHeadsAfter(Connection& db, std::string_view workspace, int64_t after) {
  HeadsAfter out;
  auto count = readInt(db, "SELECT count(*) FROM matters");
  if (!count) return count.error();
  out.count = *count;
  auto stmt = db.prepare("SELECT rowid, heads FROM matters WHERE rowid > ? ORDER BY rowid");
  if (!stmt) return stmt.error();
  if (Status b = db.bindInt(stmt->get(), 1, after); !b) return b.error();
  for (;;) {
    auto row = db.step(stmt->get());
    if (!row) return row.error();
    if (!*row) return out;
    auto head = storedHead(columnText(stmt->get(), 1), workspace);
    if (!head) return head.error();
    out.heads.emplace_back(sqlite3_column_int64(stmt->get(), 0), std::move(*head));
  }
}

Result<std::optional<Matter>> readMatter(Connection& db, std::string_view workspace,
                                         std::string_view id) {
  auto stmt = db.prepare("SELECT record FROM matters WHERE id = ?");
  if (!stmt) return stmt.error();
  if (Status b = db.bindText(stmt->get(), 1, id); !b) return b.error();
  auto row = db.step(stmt->get());
  if (!row) return row.error();
  if (!*row) return std::optional<Matter>();
  auto matter = storedMatter(columnText(stmt->get(), 0), workspace);
  if (!matter) return matter.error();
  return std::optional<Matter>(std::move(*matter));
}

Result<std::vector<MatterRow>> rowsOf(const std::vector<Matter>& matters) {
  std::vector<MatterRow> rows;
  rows.reserve(matters.size());
  for (const Matter& matter : matters) {
    if (matter.id.empty()) return invalidArgument("A matter without an id cannot be stored").error();
    rows.push_back(matterRow(matter));
  }
  return rows;
}

// Writes a changed matter over the stored one. The row also gets a new row
// id, above every other, so that a reader of the heads written since some
// row sees the change.
Status replaceMatter(Connection& db, const MatterRow& row) {
  auto stmt = db.prepare(
      "UPDATE matters SET rowid = (SELECT max(rowid) + 1 FROM matters), no = ?, title = ?,"
      " created_at = ?, status = ?, area = ?, first_call_at = ?, open_conflicts = ?, urgent = ?,"
      " synthetic = ?, heads = ?, record = ? WHERE id = ?");
  if (!stmt) return stmt.error();
  sqlite3_stmt* s = stmt->get();
  const MatterSummary& m = row.summary;
  std::array<Status, 12> bound = {
      db.bindText(s, 1, m.no),           db.bindText(s, 2, m.title),
      db.bindText(s, 3, m.createdAt),    db.bindText(s, 4, m.status),
      db.bindText(s, 5, m.area),         db.bindOptionalText(s, 6, m.firstCallAt),
      db.bindInt(s, 7, m.openConflicts), db.bindInt(s, 8, m.urgent ? 1 : 0),
      db.bindInt(s, 9, m.synthetic ? 1 : 0), db.bindText(s, 10, row.heads),
      db.bindText(s, 11, row.record),    db.bindText(s, 12, m.id)};
  for (const Status& b : bound) {
    if (!b) return b;
  }
  if (auto done = db.step(s); !done) return done.error();
  if (sqlite3_changes(db.handle()) == 0) {
    return makeError(ErrorCode::kNotFound, "no matter \"" + m.id + "\" is stored to be changed");
  }
  return Ok{};
}

// The bytes are read with the incremental blob reader straight into their
// string: a column value of a recording would be assembled by SQLite first
// and then copied, holding it twice.
Result<std::optional<Blob>> readBlob(Connection& db, std::string_view key) {
  auto stmt = db.prepare("SELECT rowid, type, length(bytes) FROM blobs WHERE key = ?");
  if (!stmt) return stmt.error();
  if (Status b = db.bindText(stmt->get(), 1, key); !b) return b.error();
  auto row = db.step(stmt->get());
  if (!row) return row.error();
  if (!*row) return std::optional<Blob>();
  const sqlite3_int64 rowid = sqlite3_column_int64(stmt->get(), 0);
  Blob blob{columnText(stmt->get(), 1), std::string(static_cast<size_t>(sqlite3_column_int64(stmt->get(), 2)), '\0')};
  if (blob.bytes.empty()) return std::optional<Blob>(std::move(blob));
  sqlite3_blob* reader = nullptr;
  if (Status opened = db.checked(sqlite3_blob_open(db.handle(), "main", "blobs", "bytes", rowid, 0, &reader));
      !opened) {
    sqlite3_blob_close(reader);
    return opened.error();
  }
  const Status read = db.checked(sqlite3_blob_read(reader, blob.bytes.data(), static_cast<int>(blob.bytes.size()), 0));
  sqlite3_blob_close(reader);
  if (!read) return read.error();
  return std::optional<Blob>(std::move(blob));
}

// The bytes a megabyte at a time, with the incremental blob reader.
Result<bool> readBlobInParts(Connection& db, std::string_view key, const BlobParts& part) {
  auto stmt = db.prepare("SELECT rowid, length(bytes) FROM blobs WHERE key = ?");
  if (!stmt) return stmt.error();
  if (Status b = db.bindText(stmt->get(), 1, key); !b) return b.error();
  auto row = db.step(stmt->get());
  if (!row) return row.error();
  if (!*row) return false;
  const sqlite3_int64 rowid = sqlite3_column_int64(stmt->get(), 0);
  const auto size = static_cast<size_t>(sqlite3_column_int64(stmt->get(), 1));
  if (size == 0) {
    if (Status s = part({}); !s) return s.error();
    return true;
  }
  sqlite3_blob* reader = nullptr;
  if (Status opened = db.checked(sqlite3_blob_open(db.handle(), "main", "blobs", "bytes", rowid, 0, &reader));
      !opened) {
    sqlite3_blob_close(reader);
    return opened.error();
  }
  constexpr size_t kPart = size_t{1} << 20;
  std::vector<uint8_t> buffer(std::min(size, kPart));
  Status status = Ok{};
  for (size_t at = 0; at < size && status; at += buffer.size()) {
    const size_t n = std::min(buffer.size(), size - at);
    status = db.checked(sqlite3_blob_read(reader, buffer.data(), static_cast<int>(n), static_cast<int>(at)));
    if (status) status = part(std::span<const uint8_t>(buffer.data(), n));
  }
  sqlite3_blob_close(reader);
  if (!status) return status.error();
  return true;
}

// A blob's key names the matter it belongs to, so a blob already stored
// under the key can only be a leftover of a write that never finished.
Status writeBlob(Connection& db, std::string_view key, const Blob& blob) {
  if (key.empty()) return invalidArgument("A file cannot be stored without a key");
  auto stmt = db.prepare("INSERT OR REPLACE INTO blobs (key, type, bytes) VALUES (?, ?, ?)");
  if (!stmt) return stmt.error();
  sqlite3_stmt* q = stmt->get();
  for (const Status& b : {db.bindText(q, 1, key), db.bindText(q, 2, blob.type),
                          db.bindBlob(q, 3, blob.bytes)}) {
    if (!b) return b;
  }
  if (auto done = db.step(q); !done) return done.error();
  return Ok{};
}

Result<std::optional<Json>> readMeta(Connection& db, std::string_view workspace,
                                     std::string_view key) {
  auto stmt = db.prepare("SELECT value FROM meta WHERE key = ?");
  if (!stmt) return stmt.error();
  if (Status b = db.bindText(stmt->get(), 1, key); !b) return b.error();
  auto row = db.step(stmt->get());
  if (!row) return row.error();
  if (!*row) return std::optional<Json>();
  auto value = storedMeta(columnText(stmt->get(), 0), key, workspace);
  if (!value) return value.error();
  return std::optional<Json>(std::move(*value));
}

Status writeMeta(Connection& db, std::string_view key, const Json& value) {
  if (!isMetaKey(key)) return invalidArgument("Unknown workspace value " + inQuotes(key));
  auto stmt = db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
  if (!stmt) return stmt.error();
  const std::string text = storedJson(value);
  for (const Status& b : {db.bindText(stmt->get(), 1, key), db.bindText(stmt->get(), 2, text)}) {
    if (!b) return b;
  }
  if (auto done = db.step(stmt->get()); !done) return done.error();
  return Ok{};
}

// Opens the workspace's store and runs `body(connection)` in one transaction.
template <typename Body>
Status inTransaction(const SqliteMatterStore& store, std::string_view workspace, bool write,
                     Body&& body) {
  if (Status s = checkWorkspace(workspace); !s) return s;
  auto db = Connection::open(store.storePath(workspace), workspace);
  if (!db) return db.error();
  return db->transaction(write, [&] { return body(*db); });
}

// Runs a reading operation in its own transaction and hands back its value.
template <typename T, typename Read>
Result<T> readOnce(const SqliteMatterStore& store, std::string_view workspace, Read&& read) {
  std::optional<T> out;
  Status s = inTransaction(store, workspace, false, [&](Connection& db) -> Status {
    auto value = read(db);
    if (!value) return value.error();
    out = std::move(*value);
    return Ok{};
  });
  if (!s) return s.error();
  return std::move(*out);
}

class SqliteTransaction final : public StoreTransaction {
 public:
  SqliteTransaction(Connection& db, std::string_view workspace) : db_(db), workspace_(workspace) {}

  Result<HeadsAfter> headsAfter(int64_t after) override {
    return readHeadsAfter(db_, workspace_, after);
  }
  Result<std::optional<Matter>> getMatter(std::string_view id) override {
    return readMatter(db_, workspace_, id);
  }
  Result<std::vector<std::string>> matterIds() override {
    return readTexts(db_, "SELECT id FROM matters ORDER BY id");
  }
  Result<std::optional<Blob>> getBlob(std::string_view key) override { return readBlob(db_, key); }
  Result<bool> readBlobParts(std::string_view key, const BlobParts& part) override {
    return readBlobInParts(db_, key, part);
  }
  Result<std::vector<std::string>> blobKeys() override {
    return readTexts(db_, "SELECT key FROM blobs ORDER BY key");
  }
  Result<std::optional<Json>> getMeta(std::string_view key) override {
    return readMeta(db_, workspace_, key);
  }
  Status insertMatters(const std::vector<Matter>& matters) override {
    auto rows = rowsOf(matters);
    if (!rows) return rows.error();
    if (Status written = writeMatterRows(db_, *rows); !written) return written;
    for (const Matter& matter : matters) {
      if (Status indexed = sqliteIndexMatter(db_.handle(), workspace_, matter); !indexed) return indexed;
    }
    return Ok{};
  }
  Status updateMatter(const Matter& matter) override {
    auto rows = rowsOf({matter});
    if (!rows) return rows.error();
    if (Status written = replaceMatter(db_, rows->front()); !written) return written;
    if (Status gone = sqliteUnindexMatter(db_.handle(), workspace_, matter.id); !gone) return gone;
    return sqliteIndexMatter(db_.handle(), workspace_, matter);
  }
  Status putBlob(std::string_view key, const Blob& blob) override {
    return writeBlob(db_, key, blob);
  }
  Status setMeta(std::string_view key, const Json& value) override {
    return writeMeta(db_, key, value);
  }

 private:
  Connection& db_;
  std::string_view workspace_;
};

// The lock file of a workspace's inbox pulls, held locked while it is open.
class FileInboxHold final : public InboxHold {
 public:
  explicit FileInboxHold(int fd) : fd_(fd) {}
  ~FileInboxHold() override { ::close(fd_); }  // closing releases the lock
  FileInboxHold(const FileInboxHold&) = delete;
  FileInboxHold& operator=(const FileInboxHold&) = delete;

 private:
  int fd_;
};

}  // namespace

SqliteMatterStore::SqliteMatterStore(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

std::filesystem::path SqliteMatterStore::storePath(std::string_view workspace) const {
  return data_dir_ / ("calvero-" + std::string(workspace) + ".sqlite3");
}

std::string SqliteMatterStore::location() const {
  std::error_code ec;
  const fs::path absolute = fs::absolute(data_dir_, ec);
  return (ec ? data_dir_ : absolute).lexically_normal().string();
}

Result<std::vector<MatterSummary>> SqliteMatterStore::matterSummaries(std::string_view workspace) const {
  return readOnce<std::vector<MatterSummary>>(
      *this, workspace, [&](Connection& db) -> Result<std::vector<MatterSummary>> {
        std::vector<MatterSummary> out;
        // Counted first: growing the list would move every summary read so
        // far, several times over for a large workspace.
        auto count = readInt(db, "SELECT count(*) FROM matters");
        if (!count) return count.error();
        out.reserve(static_cast<size_t>(*count));
        auto stmt = db.prepare(
            "SELECT id, no, title, created_at, status, area, first_call_at, open_conflicts, urgent,"
            " synthetic FROM matters ORDER BY created_at DESC, id");
        if (!stmt) return stmt.error();
        sqlite3_stmt* q = stmt->get();
        for (;;) {
          auto row = db.step(q);
          if (!row) return row.error();
          if (!*row) return out;
          MatterSummary& m = out.emplace_back();
          m.id = columnText(q, 0);
          m.no = columnText(q, 1);
          m.title = columnText(q, 2);
          m.createdAt = columnText(q, 3);
          m.status = columnText(q, 4);
          m.area = columnText(q, 5);
          if (sqlite3_column_type(q, 6) != SQLITE_NULL) m.firstCallAt = columnText(q, 6);
          m.openConflicts = sqlite3_column_int(q, 7);
          m.urgent = sqlite3_column_int(q, 8) != 0;
          m.synthetic = sqlite3_column_int(q, 9) != 0;
        }
      });
}

Result<int64_t> SqliteMatterStore::changeCounter(std::string_view workspace) const {
  return readOnce<int64_t>(*this, workspace, [](Connection& db) {
    return readInt(db, "SELECT coalesce(max(rowid), 0) FROM matters");
  });
}

Status SqliteMatterStore::write(std::string_view workspace,
                                const std::function<Status(StoreTransaction&)>& body) const {
  return inTransaction(*this, workspace, true, [&](Connection& db) {
    SqliteTransaction transaction(db, workspace);
    return body(transaction);
  });
}

Status SqliteMatterStore::read(std::string_view workspace,
                               const std::function<Status(StoreReader&)>& body) const {
  return inTransaction(*this, workspace, false, [&](Connection& db) {
    SqliteTransaction transaction(db, workspace);
    return body(transaction);
  });
}

Result<std::unique_ptr<InboxHold>> SqliteMatterStore::holdInbox(std::string_view workspace) const {
  if (Status s = checkWorkspace(workspace); !s) return s.error();
  // Opening the store first creates the data folder with its permissions.
  if (auto db = Connection::open(storePath(workspace), workspace); !db) return db.error();
  const fs::path path = data_dir_ / ("calvero-" + std::string(workspace) + ".pull");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return makeError(ErrorCode::kUnavailable, "The inbox of the " + inQuotes(workspace) +
                                                  " workspace cannot be held: " + path.string() + ": " +
                                                  std::generic_category().message(errno));
  }
  // The lock belongs to this open file, so that two pulls in one process
  // keep each other out as pulls in two processes do.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::unique_ptr<InboxHold>();
  }
  return std::unique_ptr<InboxHold>(std::make_unique<FileInboxHold>(fd));
}

Result<std::vector<TextHit>> SqliteMatterStore::searchText(std::string_view workspace, const TextQuery& query,
                                                            const TextSearchLimits& limits) const {
  std::vector<TextHit> hits;
  Status read = inTransaction(*this, workspace, false, [&](Connection& db) -> Status {
    auto found = sqliteSearchText(db.handle(), workspace, query, limits);
    if (!found) return found.error();
    hits = std::move(*found);
    return Ok{};
  });
  if (!read) return read.error();
  return hits;
}

}  // namespace calvero
