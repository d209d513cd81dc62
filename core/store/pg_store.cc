#include "core/store/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "core/base/text.h"
#include "core/records/json.h"
#include "core/store/search_places.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

using namespace store_internal;

// Connecting gives up after this many seconds per address the host name
// has, so that a server that is down or unreachable is reported well within
// ten seconds.
constexpr const char* kConnectTimeoutSeconds = "4";
// A connection whose packets go unanswered this long is given up (a server
// that vanished while a command was out).
constexpr const char* kUserTimeoutMs = "8000";
// Settings of every session: another writer is waited for as long as the
// SQLite store waits; a statement or an idle transaction that runs away is
// ended rather than holding the workspace's lock.
constexpr const char* kSessionSettings =
    "SET lock_timeout = '15s'; SET statement_timeout = '120s';"
    " SET idle_in_transaction_session_timeout = '120s'";
// Idle connections kept for the next operations.
constexpr size_t kMaxIdle = 4;

// The advisory locks of one store are (kLockClass, key); the keys are
// derived from the schema and the workspace, so that stores in different
// schemas of one database never wait for each other.
constexpr int32_t kLockClass = 0x43416c76;  // "CAlv"

static_assert(kStoreVersion == 3, "the layout below is written as store version 3");

// Written once, when the layout is created in an empty schema. Texts that
// are compared or sorted use the "C" collation: byte order, as in SQLite.
constexpr const char* kCreateLayout = R"sql(
CREATE TABLE calvero_store (version integer NOT NULL);
INSERT INTO calvero_store (version) VALUES (3);
CREATE SEQUENCE calvero_changes;
CREATE TABLE matters (
  workspace text COLLATE "C" NOT NULL,
  id text COLLATE "C" NOT NULL,
  seq bigint NOT NULL DEFAULT nextval('calvero_changes'),
  no text NOT NULL,
  title text NOT NULL,
  created_at text COLLATE "C" NOT NULL,
  status text NOT NULL,
  area text NOT NULL,
  first_call_at text,
  open_conflicts integer NOT NULL,
  urgent boolean NOT NULL,
  synthetic boolean NOT NULL,
  heads text NOT NULL,
  record text NOT NULL,
  PRIMARY KEY (workspace, id)
);
CREATE UNIQUE INDEX matters_changes ON matters (workspace, seq);
CREATE INDEX matters_list ON matters (workspace, created_at DESC, id);
CREATE TABLE blobs (
  workspace text COLLATE "C" NOT NULL,
  key text COLLATE "C" NOT NULL,
  type text NOT NULL,
  bytes bytea NOT NULL,
  PRIMARY KEY (workspace, key)
);
CREATE TABLE meta (
  workspace text COLLATE "C" NOT NULL,
  key text COLLATE "C" NOT NULL,
  value text NOT NULL,
  PRIMARY KEY (workspace, key)
);
)sql";

// The full-text index of the matters (store version 2): each searchable
// place of a matter (search_places.h) with its folded words and, for a phone
// number, its digit keys, as PostgreSQL text-search vectors under GIN
// indexes. The "simple" configuration only splits and lower-cases; the
// words arrive folded already.
constexpr const char* kCreateSearch = R"sql(
CREATE TABLE search_rows (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  workspace text COLLATE "C" NOT NULL,
  matter_id text COLLATE "C" NOT NULL,
  field text NOT NULL,
  line integer,
  speaker text,
  text text NOT NULL,
  words tsvector NOT NULL,
  keys tsvector
);
CREATE INDEX search_rows_matter ON search_rows (workspace, matter_id);
CREATE INDEX search_rows_words ON search_rows USING gin (words);
CREATE INDEX search_rows_keys ON search_rows USING gin (keys);
)sql";

// The folded words of one place that are indexed: a text vector holds at
// most 1 MB, and a transcript line longer than this is no sentence anyone
// searches the end of.
constexpr size_t kMostIndexedBytes = 200000;
// Longer words are left out of a text vector by the server.
constexpr size_t kLongestIndexedWord = 2047;
// Places written by one statement.
constexpr size_t kPlacesPerInsert = 500;

struct ConnCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultClearer>;

// FNV-1a: a stable 32-bit key for an advisory lock.
int32_t lockKey(std::string_view schema, std::string_view what) {
  uint32_t hash = 2166136261u;
  for (std::string_view part : {schema, std::string_view("\n"), what}) {
    for (unsigned char c : part) hash = (hash ^ c) * 16777619u;
  }
  return static_cast<int32_t>(hash);
}

// Text as PostgreSQL takes it: valid UTF-8 without NUL characters (SQLite
// keeps any bytes; a record that holds such text is a bug upstream, and the
// write goes on with U+FFFD in its place rather than failing).
std::string pgText(std::string_view text) {
  if (text::isValidUtf8(text) && text.find('\0') == std::string_view::npos) return std::string(text);
  std::string out = text::sanitizeUtf8(text);
  std::string clean;
  clean.reserve(out.size());
  for (char c : out) {
    if (c == '\0') {
      clean += "\xEF\xBF\xBD";
    } else {
      clean.push_back(c);
    }
  }
  return clean;
}

// One parameter of a statement: a text (always held by a std::string, so
// NUL-terminated) or the bytes of a bytea.
struct Param {
  std::string_view value;
  bool binary = false;
  bool null = false;
};

Param arg(const std::string& value) { return Param{value}; }
Param byteArg(std::string_view value) { return Param{value, true}; }

// The first line of a libpq or server message that says what went wrong,
// without the "FATAL:" and "connection to server at … failed:" around it.
std::string reasonOf(std::string_view message) {
  std::string line;
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view candidate = message.substr(start, end - start);
    start = end + 1;
    if (candidate.empty() || candidate.front() == '\t') continue;
    line = std::string(candidate);
    break;
  }
  if (const size_t failed = line.find(" failed: "); line.rfind("connection to server", 0) == 0 &&
                                                    failed != std::string::npos) {
    line = line.substr(failed + 9);
  }
  for (std::string_view prefix : {"FATAL:  ", "ERROR:  ", "FATAL: ", "ERROR: "}) {
    if (line.rfind(prefix, 0) == 0) line = line.substr(prefix.size());
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  if (line.find("Connection refused") != std::string::npos) {
    return "the server refused the connection (is PostgreSQL running there, on that port?)";
  }
  if (line.find("timeout expired") != std::string::npos) {
    return std::string("the server did not answer within ") + kConnectTimeoutSeconds + " seconds";
  }
  if (line.find("no password supplied") != std::string::npos) {
    return "the server asks for a password, and none was given (Settings, PGPASSWORD or ~/.pgpass)";
  }
  if (line.empty()) return "the connection failed";
  return line;
}

// One connection, for one operation at a time.
class Session {
 public:
  Session(PGconn* conn, const std::string& shown, const std::string& address, std::string_view workspace)
      : conn_(conn), shown_(shown), address_(address), workspace_(workspace) {}

  // Runs a statement with its parameters; `binary` asks for the result in
  // binary form (raw bytes for text and bytea alike).
  Result<PgResult> exec(const char* sql, std::initializer_list<Param> params = {}, bool binary = false) {
    return exec(sql, std::vector<Param>(params), binary);
  }

  Result<PgResult> exec(const char* sql, const std::vector<Param>& params, bool binary = false) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& p : params) {
      // Texts travel in text form (each is a std::string, so NUL-terminated),
      // bytes in binary form with their length.
      values.push_back(p.null ? nullptr : (p.value.empty() ? "" : p.value.data()));
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
    PgResult result(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                 lengths.data(), formats.data(), binary ? 1 : 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    last_state = sqlState(result.get());
    return failure(result.get());
  }

  Status run(const char* sql, std::initializer_list<Param> params = {}) {
    auto result = exec(sql, params);
    if (!result) return result.error();
    return Ok{};
  }

  // The SQLSTATE of a failed statement ("23505"), or "".
  static std::string sqlState(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
  }

  Error failure(const PGresult* result) const;
  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }
  PGconn* conn() const { return conn_; }
  const std::string& workspace() const { return workspace_; }

  // The failure of the last statement as its SQLSTATE, kept for callers that
  // tell one kind of failure from another.
  std::string last_state;

 private:
  PGconn* conn_;
  const std::string& shown_;
  const std::string& address_;
  std::string workspace_;
};

Error Session::failure(const PGresult* result) const {
  const std::string state = sqlState(result);
  const char* raw = result != nullptr ? PQresultErrorMessage(result) : "";
  std::string message = raw != nullptr && *raw != '\0' ? raw : PQerrorMessage(conn_);
  const std::string reason = withoutPassword(reasonOf(message), address_);
  const std::string store = "The shared workspace store at " + shown_;
  if (broken() || state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) {
    return makeError(ErrorCode::kUnavailable, store + " cannot be reached: " + reason);
  }
  if (state == "55P03" || state == "57014" || state == "40P01" || state == "40001") {
    return makeError(ErrorCode::kUnavailable,
                     "The " + inQuotes(workspace_) + " workspace is busy on another computer; try again");
  }
  if (state.rfind("53", 0) == 0) {
    return makeError(ErrorCode::kUnavailable, store + " could not be written: " + reason);
  }
  if (state == "42501" || state.rfind("28", 0) == 0) {
    return makeError(ErrorCode::kUnavailable, store + " cannot be used: " + reason);
  }
  if (state == "54000" || state == "22001") {
    return makeError(ErrorCode::kInvalidArgument, store + " cannot hold a value this large");
  }
  return makeError(ErrorCode::kInternal, store + " failed: " + reason);
}

std::string field(const PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
}

int64_t integer(const PGresult* result, int row, int column) {
  return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

// One row of the "matters" table, ready to bind.
struct MatterRow {
  MatterSummary summary;
  std::string heads;
  std::string record;
  std::string open_conflicts;
  std::string urgent;
  std::string synthetic;
};

MatterRow matterRow(const Matter& matter) {
  MatterSummary s = summarizeMatter(matter);
  for (std::string* t : {&s.id, &s.no, &s.title, &s.createdAt, &s.status, &s.area}) *t = pgText(*t);
  if (s.firstCallAt) s.firstCallAt = pgText(*s.firstCallAt);
  MatterRow row{s, pgText(encodeHeads(matter)), pgText(storedJson(toJson(matter))),
                std::to_string(s.openConflicts), s.urgent ? "true" : "false", s.synthetic ? "true" : "false"};
  return row;
}

Result<std::vector<MatterRow>> rowsOf(const std::vector<Matter>& matters) {
  std::vector<MatterRow> rows;
  rows.reserve(matters.size());
  for (const Matter& matter : matters) {
    if (matter.id.empty()) return makeError(ErrorCode::kInvalidArgument, "A matter without an id cannot be stored");
    rows.push_back(matterRow(matter));
  }
  return rows;
}

Param optionalText(const std::optional<std::string>& value) {
  return value ? Param{*value} : Param{std::string_view(), false, true};
}

// The folded words of a place as they are indexed.
std::string indexedWords(std::string_view text) {
  std::string folded = search_internal::foldForSearch(text);
  if (folded.size() > kMostIndexedBytes) {
    size_t cut = folded.rfind(' ', kMostIndexedBytes);
    folded.resize(cut == std::string::npos ? 0 : cut);
  }
  return folded;
}

// Writes the searchable places of a matter into the index, in the
// transaction that writes the matter.
Status indexMatter(Session& s, const std::string& ws, const Matter& matter) {
  const std::vector<search_internal::SearchPlace> places = search_internal::searchPlacesOf(matter);
  const std::string id = pgText(matter.id);
  for (size_t from = 0; from < places.size(); from += kPlacesPerInsert) {
    const size_t to = std::min(places.size(), from + kPlacesPerInsert);
    // The values of every row are bound: the statement holds only their
    // numbered places.
    std::vector<std::string> values;
    values.reserve((to - from) * 6);
    std::vector<Param> params = {arg(ws), arg(id)};
    std::string sql =
        "INSERT INTO search_rows (workspace, matter_id, field, line, speaker, text, words, keys) VALUES ";
    for (size_t i = from; i < to; ++i) {
      const search_internal::SearchPlace& place = places[i];
      values.push_back(place.field);
      values.push_back(place.line ? std::to_string(*place.line) : "");
      values.push_back(place.speaker ? pgText(*place.speaker) : "");
      values.push_back(pgText(place.text));
      values.push_back(pgText(indexedWords(place.text)));
      values.push_back(place.phone ? search_internal::phoneKeys(place.text) : "");
    }
    for (size_t i = 0; i < to - from; ++i) {
      const search_internal::SearchPlace& place = places[from + i];
      const size_t first = params.size() + 1;
      const std::string* v = &values[i * 6];
      params.push_back(arg(v[0]));
      params.push_back(place.line ? arg(v[1]) : Param{std::string_view(), false, true});
      params.push_back(place.speaker ? arg(v[2]) : Param{std::string_view(), false, true});
      params.push_back(arg(v[3]));
      params.push_back(arg(v[4]));
      params.push_back(place.phone ? arg(v[5]) : Param{std::string_view(), false, true});
      const auto p = [&](size_t k) { return "$" + std::to_string(first + k); };
      sql += (i > 0 ? ", " : "") + std::string("($1, $2, ") + p(0) + ", " + p(1) + "::integer, " + p(2) + ", " +
             p(3) + ", to_tsvector('simple', " + p(4) + "), to_tsvector('simple', " + p(5) + "))";
    }
    auto done = s.exec(sql.c_str(), params);
    if (!done) return done.error();
  }
  return Ok{};
}

// The operations of one transaction on one session.
class PgTransaction final : public StoreTransaction {
 public:
  explicit PgTransaction(Session& session) : s_(session), ws_(session.workspace()) {}

  Result<HeadsAfter> headsAfter(int64_t after) override {
    HeadsAfter out;
    auto count = s_.exec("SELECT count(*) FROM matters WHERE workspace = $1", {arg(ws_)});
    if (!count) return count.error();
    out.count = integer(count->get(), 0, 0);
    const std::string since = std::to_string(after);
    auto rows = s_.exec("SELECT seq, heads FROM matters WHERE workspace = $1 AND seq > $2::bigint ORDER BY seq",
                        {arg(ws_), arg(since)});
    if (!rows) return rows.error();
    const int n = PQntuples(rows->get());
    out.heads.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      auto head = storedHead(field(rows->get(), i, 1), ws_);
      if (!head) return head.error();
      out.heads.emplace_back(integer(rows->get(), i, 0), std::move(*head));
    }
    return out;
  }

  Result<std::optional<Matter>> getMatter(std::string_view id) override {
    const std::string key = pgText(id);
    auto rows = s_.exec("SELECT record FROM matters WHERE workspace = $1 AND id = $2", {arg(ws_), arg(key)});
    if (!rows) return rows.error();
    if (PQntuples(rows->get()) == 0) return std::optional<Matter>();
    auto matter = storedMatter(field(rows->get(), 0, 0), ws_);
    if (!matter) return matter.error();
    return std::optional<Matter>(std::move(*matter));
  }

  Result<std::vector<std::string>> matterIds() override {
    return texts("SELECT id FROM matters WHERE workspace = $1 ORDER BY id");
  }

  Result<std::optional<Blob>> getBlob(std::string_view key) override {
    const std::string k = pgText(key);
    auto rows = s_.exec("SELECT type, bytes FROM blobs WHERE workspace = $1 AND key = $2", {arg(ws_), arg(k)},
                        true);
    if (!rows) return rows.error();
    if (PQntuples(rows->get()) == 0) return std::optional<Blob>();
    return std::optional<Blob>(Blob{field(rows->get(), 0, 0), field(rows->get(), 0, 1)});
  }

  Result<std::vector<std::string>> blobKeys() override {
    return texts("SELECT key FROM blobs WHERE workspace = $1 ORDER BY key");
  }

  Result<std::optional<Json>> getMeta(std::string_view key) override {
    const std::string k(key);
    auto rows = s_.exec("SELECT value FROM meta WHERE workspace = $1 AND key = $2", {arg(ws_), arg(k)});
    if (!rows) return rows.error();
    if (PQntuples(rows->get()) == 0) return std::optional<Json>();
    auto value = storedMeta(field(rows->get(), 0, 0), key, ws_);
    if (!value) return value.error();
    return std::optional<Json>(std::move(*value));
  }

  // A new matter is inserted and never replaces a stored one: an id that is
  // already taken fails the write (and with it the transaction).
  Status insertMatters(const std::vector<Matter>& matters) override {
    auto rows = rowsOf(matters);
    if (!rows) return rows.error();
    for (const MatterRow& row : *rows) {
      const MatterSummary& m = row.summary;
      auto done = s_.exec(
          "INSERT INTO matters (workspace, id, no, title, created_at, status, area, first_call_at,"
          " open_conflicts, urgent, synthetic, heads, record)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9::integer, $10::boolean, $11::boolean, $12, $13)",
          {arg(ws_), arg(m.id), arg(m.no), arg(m.title), arg(m.createdAt), arg(m.status), arg(m.area),
           optionalText(m.firstCallAt), arg(row.open_conflicts), arg(row.urgent), arg(row.synthetic),
           arg(row.heads), arg(row.record)});
      if (!done) {
        if (s_.last_state == "23505") {
          return makeError(ErrorCode::kConflict,
                           "A matter with the id \"" + m.id + "\" is already stored; nothing was written");
        }
        return done.error();
      }
    }
    for (const Matter& matter : matters) {
      if (Status indexed = indexMatter(s_, ws_, matter); !indexed) return indexed;
    }
    return Ok{};
  }

  // The changed matter takes the next value of the change counter, so that
  // a reader of the heads written since some point sees the change.
  Status updateMatter(const Matter& matter) override {
    auto rows = rowsOf({matter});
    if (!rows) return rows.error();
    const MatterRow& row = rows->front();
    const MatterSummary& m = row.summary;
    auto done = s_.exec(
        "UPDATE matters SET seq = nextval('calvero_changes'), no = $3, title = $4, created_at = $5,"
        " status = $6, area = $7, first_call_at = $8, open_conflicts = $9::integer, urgent = $10::boolean,"
        " synthetic = $11::boolean, heads = $12, record = $13 WHERE workspace = $1 AND id = $2",
        {arg(ws_), arg(m.id), arg(m.no), arg(m.title), arg(m.createdAt), arg(m.status), arg(m.area),
         optionalText(m.firstCallAt), arg(row.open_conflicts), arg(row.urgent), arg(row.synthetic),
         arg(row.heads), arg(row.record)});
    if (!done) return done.error();
    if (std::string_view(PQcmdTuples(done->get())) == "0") {
      return makeError(ErrorCode::kNotFound, "no matter \"" + m.id + "\" is stored to be changed");
    }
    if (Status s = s_.run("DELETE FROM search_rows WHERE workspace = $1 AND matter_id = $2", {arg(ws_), arg(m.id)});
        !s) {
      return s;
    }
    return indexMatter(s_, ws_, matter);
  }

  // A blob's key names the matter it belongs to, so a blob already stored
  // under the key can only be a leftover of a write that never finished.
  Status putBlob(std::string_view key, const Blob& blob) override {
    if (key.empty()) return makeError(ErrorCode::kInvalidArgument, "A file cannot be stored without a key");
    const std::string k = pgText(key);
    const std::string type = pgText(blob.type);
    return s_.run(
        "INSERT INTO blobs (workspace, key, type, bytes) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (workspace, key) DO UPDATE SET type = EXCLUDED.type, bytes = EXCLUDED.bytes",
        {arg(ws_), arg(k), arg(type), byteArg(blob.bytes)});
  }

  Status setMeta(std::string_view key, const Json& value) override {
    if (!isMetaKey(key)) {
      return makeError(ErrorCode::kInvalidArgument, "Unknown workspace value " + inQuotes(key));
    }
    const std::string k(key);
    const std::string stored = pgText(storedJson(value));
    return s_.run(
        "INSERT INTO meta (workspace, key, value) VALUES ($1, $2, $3)"
        " ON CONFLICT (workspace, key) DO UPDATE SET value = EXCLUDED.value",
        {arg(ws_), arg(k), arg(stored)});
  }

 private:
  Result<std::vector<std::string>> texts(const char* sql) {
    auto rows = s_.exec(sql, {arg(ws_)});
    if (!rows) return rows.error();
    std::vector<std::string> out;
    const int n = PQntuples(rows->get());
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(field(rows->get(), i, 0));
    return out;
  }

  Session& s_;
  const std::string& ws_;
};

}  // namespace

// Connections to one store: where it is, and the idle connections.
struct PostgresMatterStore::Pool {
  std::string address;
  std::string password;
  std::string shown;  // the address without its password
  std::mutex mutex;
  std::vector<Conn> idle;
  // The schema the layout lives in, learnt on the first connection.
  std::string schema;
};

namespace {

// A connection borrowed from the pool for one operation; it goes back when
// the operation is over, unless it broke or is inside a transaction.
class Lease {
 public:
  Lease(PostgresMatterStore::Pool& pool, Conn conn, bool reused)
      : pool_(&pool), conn_(std::move(conn)), reused_(reused) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = default;
  ~Lease() {
    if (!pool_ || !conn_) return;
    if (PQstatus(conn_.get()) != CONNECTION_OK || PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) return;
    std::lock_guard<std::mutex> hold(pool_->mutex);
    if (pool_->idle.size() < kMaxIdle) pool_->idle.push_back(std::move(conn_));
  }

  PGconn* get() const { return conn_.get(); }
  bool reused() const { return reused_; }

 private:
  PostgresMatterStore::Pool* pool_;
  Conn conn_;
  bool reused_;
};

using Target = PostgresMatterStore::Pool;

Error unreachable(const Target& t, std::string_view message) {
  return makeError(ErrorCode::kUnavailable, "The shared workspace store at " + t.shown + " cannot be reached: " +
                                                withoutPassword(reasonOf(message), t.address));
}

Error notCalvero(const Target& t, std::string_view why) {
  return makeError(ErrorCode::kDataLoss, "The shared workspace store at " + t.shown + " " + std::string(why) +
                                             "; it was left as it is");
}

// Brings a store of an earlier version to the current layout inside the
// caller's transaction. Version 1 gets the full-text index, filled from the
// stored matters a few at a time so that a large workspace is never held in
// memory whole.
Status upgradeLayout(Session& s, int64_t found) {
  if (found >= 2) {
    // Version 3 changed only how an SQLite store keeps its index.
    return s.run(("UPDATE calvero_store SET version = " + std::to_string(kStoreVersion)).c_str());
  }
  PgResult created(PQexec(s.conn(), kCreateSearch));
  if (PQresultStatus(created.get()) != PGRES_COMMAND_OK) return s.failure(created.get());
  std::string after = "0";
  for (;;) {
    auto rows = s.exec("SELECT seq, workspace, record FROM matters WHERE seq > $1::bigint ORDER BY seq LIMIT 200",
                       {arg(after)});
    if (!rows) return rows.error();
    const int n = PQntuples(rows->get());
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      const std::string ws = field(rows->get(), i, 1);
      auto matter = storedMatter(field(rows->get(), i, 2), ws);
      if (!matter) return matter.error();
      if (Status indexed = indexMatter(s, ws, *matter); !indexed) return indexed;
    }
    after = field(rows->get(), n - 1, 0);
  }
  return s.run(("UPDATE calvero_store SET version = " + std::to_string(kStoreVersion)).c_str());
}

// Checks the layout on a new connection, creating it in an empty schema.
// Two computers that start on a new database at once take turns under a
// lock, and the second finds the first one's layout.
Status prepareLayout(Target& t, Session& s) {
  auto schema = s.exec("SELECT current_schema()");
  if (!schema) return schema.error();
  if (PQgetisnull(schema->get(), 0, 0)) {
    return makeError(ErrorCode::kUnavailable,
                     "The shared workspace store at " + t.shown +
                         " cannot be used: its role has no schema to work in (check its search_path)");
  }
  const std::string name = field(schema->get(), 0, 0);
  if (Status b = s.run("BEGIN"); !b) return b;
  const auto finish = [&](Status result) -> Status {
    if (result) result = s.run("COMMIT");
    if (!result) PgResult(PQexec(s.conn(), "ROLLBACK"));
    return result;
  };
  const std::string creation_key = std::to_string(lockKey(name, "layout"));
  const std::string lock_class = std::to_string(kLockClass);
  Status locked =
      s.run("SELECT pg_advisory_xact_lock($1::integer, $2::integer)", {arg(lock_class), arg(creation_key)});
  if (!locked) return finish(locked);
  auto tables = s.exec(
      "SELECT count(*), count(*) FILTER (WHERE tablename = 'calvero_store') FROM pg_catalog.pg_tables"
      " WHERE schemaname = current_schema()");
  if (!tables) return finish(tables.error());
  const int64_t all = integer(tables->get(), 0, 0);
  const bool ours = integer(tables->get(), 0, 1) > 0;
  if (!ours && all > 0) {
    return finish(notCalvero(t, "is not a Calvero store (its schema \"" + name + "\" holds other tables)"));
  }
  if (!ours) {
    for (const char* layout : {kCreateLayout, kCreateSearch}) {
      PgResult created(PQexec(s.conn(), layout));
      if (PQresultStatus(created.get()) != PGRES_COMMAND_OK) return finish(s.failure(created.get()));
    }
    {
      std::lock_guard<std::mutex> hold(t.mutex);
      t.schema = name;
    }
    return finish(Ok{});
  }
  auto version = s.exec("SELECT version FROM calvero_store");
  if (!version) return finish(notCalvero(t, "is not a Calvero store (" + version.error().message + ")"));
  if (PQntuples(version->get()) != 1 || PQgetisnull(version->get(), 0, 0)) {
    return finish(notCalvero(t, "is not a Calvero store (its table calvero_store holds no version)"));
  }
  const int64_t found = integer(version->get(), 0, 0);
  if (found > kStoreVersion) {
    return finish(notCalvero(t, "was written by a newer version of Calvero (store version " + std::to_string(found) +
                                    "; this version reads version " + std::to_string(kStoreVersion) + ")"));
  }
  if (found < 1) return finish(notCalvero(t, "is not a Calvero store (store version " + std::to_string(found) + ")"));
  if (found < kStoreVersion) {
    if (Status upgraded = upgradeLayout(s, found); !upgraded) return finish(upgraded);
  }
  {
    std::lock_guard<std::mutex> hold(t.mutex);
    t.schema = name;
  }
  return finish(Ok{});
}

Result<Conn> connect(Target& t) {
  // Later entries override what the address says, earlier ones only fill in
  // what it leaves out: the password kept elsewhere yields to one in the
  // address, the time limits and the encoding are always these.
  const char* keywords[] = {"password",  "dbname",         "connect_timeout",  "client_encoding",
                            "application_name", "keepalives", "keepalives_idle", "keepalives_interval",
                            "keepalives_count", "tcp_user_timeout", nullptr};
  const char* values[] = {t.password.empty() ? nullptr : t.password.c_str(),
                          t.address.c_str(),
                          kConnectTimeoutSeconds,
                          "UTF8",
                          "calvero",
                          "1",
                          "4",
                          "2",
                          "2",
                          kUserTimeoutMs,
                          nullptr};
  Conn conn(PQconnectdbParams(keywords, values, 1));
  if (!conn) return makeError(ErrorCode::kUnavailable, "The shared workspace store at " + t.shown + " cannot be reached: out of memory");
  if (PQstatus(conn.get()) != CONNECTION_OK) return unreachable(t, PQerrorMessage(conn.get()));
  // The server's notices (a search word the text-search parser drops, say)
  // are no failure and are not printed.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  PgResult settings(PQexec(conn.get(), kSessionSettings));
  if (PQresultStatus(settings.get()) != PGRES_COMMAND_OK) return unreachable(t, PQerrorMessage(conn.get()));
  Session session(conn.get(), t.shown, t.address, "");
  if (Status layout = prepareLayout(t, session); !layout) return layout.error();
  return conn;
}

// A connection for one operation: an idle one when there is one, else a
// new one.
Result<Lease> borrow(Target& t) {
  {
    std::lock_guard<std::mutex> hold(t.mutex);
    if (!t.idle.empty()) {
      Conn conn = std::move(t.idle.back());
      t.idle.pop_back();
      return Lease(t, std::move(conn), true);
    }
  }
  auto conn = connect(t);
  if (!conn) return conn.error();
  return Lease(t, std::move(*conn), false);
}

// Forgets every idle connection: after one was found closed by the server
// (a restart), the others are too.
void dropIdle(Target& t) {
  std::vector<Conn> stale;
  std::lock_guard<std::mutex> hold(t.mutex);
  stale.swap(t.idle);
}

std::string schemaOf(Target& t) {
  std::lock_guard<std::mutex> hold(t.mutex);
  return t.schema;
}

// Runs `body(session)` inside a transaction begun with `begin` (and, for a
// writer, the workspace's lock). A connection from the pool that the server
// closed meanwhile fails at once on BEGIN, before anything was sent that
// could change the store, and is replaced by a new one.
template <typename Body>
Status inTransaction(Target& t, std::string_view workspace, bool write, Body&& body) {
  if (Status s = checkWorkspace(workspace); !s) return s;
  const char* begin = write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
  for (int attempt = 0;; ++attempt) {
    auto lease = borrow(t);
    if (!lease) return lease.error();
    Session session(lease->get(), t.shown, t.address, workspace);
    Status begun = session.run(begin);
    if (!begun) {
      if (session.broken() && lease->reused() && attempt == 0) {
        dropIdle(t);
        continue;
      }
      return begun;
    }
    Status result = Ok{};
    if (write) {
      const std::string lock_class = std::to_string(kLockClass);
      const std::string key = std::to_string(lockKey(schemaOf(t), workspace));
      result = session.run("SELECT pg_advisory_xact_lock($1::integer, $2::integer)", {arg(lock_class), arg(key)});
    }
    if (result) result = body(session);
    if (result) result = session.run("COMMIT");
    if (!result && !session.broken()) PgResult(PQexec(lease->get(), "ROLLBACK"));
    return result;
  }
}

template <typename T, typename Read>
Result<T> readOnce(Target& t, std::string_view workspace, Read&& read) {
  std::optional<T> out;
  Status s = inTransaction(t, workspace, false, [&](Session& session) -> Status {
    auto value = read(session);
    if (!value) return value.error();
    out = std::move(*value);
    return Ok{};
  });
  if (!s) return s.error();
  return std::move(*out);
}

// The inbox of one workspace, held by a session-level advisory lock on a
// connection kept for the purpose; the lock goes with the connection.
class PgInboxHold final : public InboxHold {
 public:
  explicit PgInboxHold(Conn conn) : conn_(std::move(conn)) {}

 private:
  Conn conn_;
};

}  // namespace

PostgresMatterStore::PostgresMatterStore(std::string address, std::string password)
    : pool_(std::make_unique<Pool>()) {
  pool_->shown = addressWithoutPassword(address);
  pool_->address = std::move(address);
  pool_->password = std::move(password);
}

PostgresMatterStore::~PostgresMatterStore() = default;

std::string PostgresMatterStore::location() const { return pool_->shown; }

Status PostgresMatterStore::write(std::string_view workspace,
                                  const std::function<Status(StoreTransaction&)>& body) const {
  return inTransaction(*pool_, workspace, true, [&](Session& session) {
    PgTransaction transaction(session);
    return body(transaction);
  });
}

Status PostgresMatterStore::read(std::string_view workspace,
                                 const std::function<Status(StoreReader&)>& body) const {
  return inTransaction(*pool_, workspace, false, [&](Session& session) {
    PgTransaction transaction(session);
    return body(transaction);
  });
}

Result<std::vector<MatterSummary>> PostgresMatterStore::matterSummaries(std::string_view workspace) const {
  return readOnce<std::vector<MatterSummary>>(
      *pool_, workspace, [&](Session& s) -> Result<std::vector<MatterSummary>> {
        const std::string ws(workspace);
        auto rows = s.exec(
            "SELECT id, no, title, created_at, status, area, first_call_at, open_conflicts, urgent, synthetic"
            " FROM matters WHERE workspace = $1 ORDER BY created_at DESC, id",
            {arg(ws)});
        if (!rows) return rows.error();
        const PGresult* r = rows->get();
        const int n = PQntuples(r);
        std::vector<MatterSummary> out;
        out.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
          MatterSummary m{field(r, i, 0), field(r, i, 1), field(r, i, 2), field(r, i, 3), field(r, i, 4),
                          field(r, i, 5), std::nullopt, static_cast<int>(integer(r, i, 7)),
                          *PQgetvalue(r, i, 8) == 't', *PQgetvalue(r, i, 9) == 't'};
          if (!PQgetisnull(r, i, 6)) m.firstCallAt = field(r, i, 6);
          out.push_back(std::move(m));
        }
        return out;
      });
}

Result<int64_t> PostgresMatterStore::changeCounter(std::string_view workspace) const {
  return readOnce<int64_t>(*pool_, workspace, [&](Session& s) -> Result<int64_t> {
    const std::string ws(workspace);
    auto rows = s.exec("SELECT coalesce(max(seq), 0) FROM matters WHERE workspace = $1", {arg(ws)});
    if (!rows) return rows.error();
    return integer(rows->get(), 0, 0);
  });
}

Result<std::unique_ptr<InboxHold>> PostgresMatterStore::holdInbox(std::string_view workspace) const {
  if (Status s = checkWorkspace(workspace); !s) return s.error();
  Target& t = *pool_;
  auto conn = connect(t);
  if (!conn) return conn.error();
  Session session(conn->get(), t.shown, t.address, workspace);
  const std::string lock_class = std::to_string(kLockClass);
  const std::string key = std::to_string(lockKey(schemaOf(t), "inbox\n" + std::string(workspace)));
  auto held = session.exec("SELECT pg_try_advisory_lock($1::integer, $2::integer)", {arg(lock_class), arg(key)});
  if (!held) return held.error();
  if (*PQgetvalue(held->get(), 0, 0) != 't') return std::unique_ptr<InboxHold>();
  return std::unique_ptr<InboxHold>(std::make_unique<PgInboxHold>(std::move(*conn)));
}

namespace {

// A word of a text-search query, quoted so that it is only ever a word.
std::string tsWord(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'' || c == '\\') out.push_back(c);
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace

// The places are found by the GIN indexes, ranked as the SQLite engine ranks
// them (search_places.h), and given snippets marked by the same folding that
// indexed them.
Result<std::vector<TextHit>> PostgresMatterStore::searchText(std::string_view workspace, const TextQuery& query,
                                                             const TextSearchLimits& limits) const {
  if (Status s = checkWorkspace(workspace); !s) return s.error();
  const std::vector<std::string> words = search_internal::foldedQueryWords(query);
  std::string phone;
  for (char c : query.phone_key) {
    if (c >= '0' && c <= '9') phone.push_back(c);
  }
  if ((words.empty() && phone.empty()) || limits.limit == 0) return std::vector<TextHit>();
  std::string text_query;
  for (size_t i = 0; i < words.size(); ++i) {
    // A word the index cannot hold is in no place.
    if (words[i].size() >= kLongestIndexedWord) return std::vector<TextHit>();
    text_query += (i > 0 ? " & " : "") + tsWord(words[i]) + (query.prefix_last && i + 1 == words.size() ? ":*" : "");
  }
  const std::string phone_query = phone.empty() ? "" : tsWord(phone);
  // An empty query is left out when the statement is planned, as its
  // parameters are known then.
  const char* candidates_sql =
      "SELECT id, matter_id, field, text FROM search_rows WHERE workspace = $1"
      " AND (($2::text <> '' AND words @@ to_tsquery('simple', $2::text))"
      " OR ($3::text <> '' AND keys @@ to_tsquery('simple', $3::text)))"
      " ORDER BY id DESC LIMIT $4::bigint";
  const std::string ws(workspace);
  const std::string window = std::to_string(std::max(limits.window, limits.limit));
  std::vector<TextHit> hits;
  Status read = inTransaction(*pool_, workspace, false, [&](Session& s) -> Status {
    auto found = s.exec(candidates_sql, {arg(ws), arg(text_query), arg(phone_query), arg(window)});
    if (!found) return found.error();
    std::vector<search_internal::Candidate> all;
    const int n = PQntuples(found->get());
    all.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      search_internal::Candidate c{integer(found->get(), i, 0), field(found->get(), i, 1), field(found->get(), i, 2),
                                   field(found->get(), i, 3), 0};
      c.relevance = search_internal::relevanceOf(c.field, c.text);
      all.push_back(std::move(c));
    }
    std::vector<search_internal::Candidate> chosen = search_internal::bestCandidates(std::move(all), limits);
    if (chosen.empty()) return Ok{};
    std::string ids = "{";
    for (const auto& c : chosen) ids += (ids.size() > 1 ? "," : "") + std::to_string(c.row);
    ids += "}";
    auto details = s.exec(
        "SELECT r.id, r.line, r.speaker, m.no, m.title FROM search_rows AS r"
        " JOIN matters AS m ON m.workspace = r.workspace AND m.id = r.matter_id"
        " WHERE r.workspace = $1 AND r.id = ANY($2::bigint[])",
        {arg(ws), arg(ids)});
    if (!details) return details.error();
    const PGresult* d = details->get();
    std::map<int64_t, int> row_of;
    for (int i = 0; i < PQntuples(d); ++i) row_of.emplace(integer(d, i, 0), i);
    hits.reserve(chosen.size());
    for (auto& c : chosen) {
      const auto it = row_of.find(c.row);
      if (it == row_of.end()) continue;  // cannot happen inside one transaction
      const int i = it->second;
      TextHit hit;
      hit.matter_id = std::move(c.matter_id);
      hit.no = field(d, i, 3);
      hit.title = field(d, i, 4);
      hit.field = std::move(c.field);
      if (!PQgetisnull(d, i, 1)) hit.line = static_cast<int>(integer(d, i, 1));
      if (!PQgetisnull(d, i, 2)) hit.speaker = field(d, i, 2);
      hit.snippet = search_internal::markedSnippet(c.text, words, query.prefix_last);
      hit.text = std::move(c.text);
      hit.relevance = c.relevance;
      hits.push_back(std::move(hit));
    }
    return Ok{};
  });
  if (!read) return read.error();
  return hits;
}

Status PostgresMatterStore::check() const {
  return inTransaction(*pool_, kFirmWorkspace, false, [](Session& s) { return s.run("SELECT 1"); });
}

}  // namespace calvero
