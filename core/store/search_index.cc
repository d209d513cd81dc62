#include "core/store/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/store/matter_store.h"
#include "core/store/search_places.h"

namespace calvero {
namespace {

using search_internal::bestCandidates;
using search_internal::Candidate;
using search_internal::relevanceOf;

// Where the searchable texts of a stored matter come from. Each source is
// one SELECT over the matter's row ({m}: "NEW" in a trigger, the row of the
// "matters" table when the index is filled) and, when it lists something,
// the JSON arrays it walks ({rec}: that row's record). Both the triggers and
// the fill are generated from this one list, so they cannot drift apart.
struct RowSource {
  const char* field;  // an SQL expression
  const char* from;   // table-valued functions over {rec}; "" for the row itself
  const char* text;
  const char* line = "NULL";
  const char* speaker = "NULL";
  const char* where = "";
  bool phone = false;  // also indexed by its digits
};

constexpr RowSource kSources[] = {
    {"'no'", "", "{m}.no"},
    {"'title'", "", "{m}.title"},
    {"'summary'", "", "json_extract({rec}, '$.summary')"},
    {"'party'", "json_each({rec}, '$.parties') AS e", "json_extract(e.value, '$.name')"},
    {"'phone'", "json_each({rec}, '$.parties') AS e", "json_extract(e.value, '$.phone')", "NULL", "NULL",
     "", true},
    {"'phone'", "", "json_extract({rec}, '$.facts.phone')", "NULL", "NULL", "", true},
    {"'phone'", "json_each({rec}, '$.intakes') AS e", "json_extract(e.value, '$.callerNumber')", "NULL",
     "NULL", "", true},
    {"'email'", "json_each({rec}, '$.parties') AS e", "json_extract(e.value, '$.email')"},
    {"'email'", "", "json_extract({rec}, '$.facts.email')"},
    {"e.key", "json_each({rec}, '$.facts') AS e", "e.value", "NULL", "NULL",
     "e.key IN ('narrative', 'location', 'treatment', 'policeReport', 'priorCounsel', 'callback',"
     " 'incidentType')"},
    {"'injury'", "json_each({rec}, '$.facts.injuries') AS e", "json_extract(e.value, '$.text')"},
    {"'note'", "json_each({rec}, '$.parties') AS e", "json_extract(e.value, '$.note')"},
    {"'note'", "json_each({rec}, '$.conflicts') AS e", "json_extract(e.value, '$.resolution.note')"},
    {"'document'", "json_each({rec}, '$.documents') AS e", "json_extract(e.value, '$.name')"},
    {"'transcript'", "json_each({rec}, '$.intakes') AS i, json_each(i.value, '$.lines') AS e",
     "json_extract(e.value, '$.text')", "json_extract(e.value, '$.n')",
     "json_extract(e.value, '$.speaker')"},
};

// Positions of the characters of a phone number that are looked at for
// digits; a longer text is not a phone number anyone searches for.
constexpr const char* kPhonePositions =
    "'[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
    "31,32,33,34,35,36,37,38,39,40]'";

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The digits of a phone number written in any way (json_each lists the
// positions in order, and group_concat keeps the order it is given), then,
// as separate words, the ten digits of a North American number written with
// its leading 1 and the last seven digits, so that "+1 (305) 555-0147",
// "305.555.0147" and "555-0147" all find it.
std::string phoneKeysExpression(const std::string& phone) {
  const std::string digits = "(SELECT group_concat(substr(" + phone + ", k.value, 1), '') FROM json_each(" +
                             kPhonePositions + ") AS k WHERE substr(" + phone +
                             ", k.value, 1) GLOB '[0-9]')";
  return "(SELECT d || ' ' || CASE WHEN length(d) = 11 AND d GLOB '1*' THEN substr(d, 2) ELSE '' END"
         " || ' ' || CASE WHEN length(d) > 7 THEN substr(d, -7) ELSE '' END FROM (SELECT " +
         digits + " AS d))";
}

// The SELECT of one source. In a trigger the row is NEW and needs no table;
// when filling, the row comes from the "matters" table itself.
std::string sourceSelect(const RowSource& source, bool trigger) {
  const std::string m = trigger ? "NEW" : "m";
  const auto fill = [&](std::string_view text) {
    return replaceAll(replaceAll(std::string(text), "{rec}", m + ".record"), "{m}", m);
  };
  const std::string text = fill(source.text);
  std::string select = "SELECT " + m + ".id AS matter_id, " + fill(source.field) + " AS field, " +
                       fill(source.line) + " AS line, " + fill(source.speaker) + " AS speaker, " + text +
                       " AS text, " + (source.phone ? phoneKeysExpression(text) : "NULL") + " AS keys";
  std::vector<std::string> tables;
  if (!trigger) tables.push_back("matters AS m");
  if (*source.from != '\0') tables.push_back(fill(source.from));
  for (size_t i = 0; i < tables.size(); ++i) select += (i == 0 ? " FROM " : ", ") + tables[i];
  if (*source.where != '\0') select += std::string(" WHERE ") + source.where;
  return select;
}

// INSERT of the searchable rows of NEW (in a trigger) or of every matter.
std::string rowsInsert(bool trigger) {
  std::string all;
  for (const RowSource& source : kSources) {
    if (!all.empty()) all += "\n    UNION ALL ";
    all += sourceSelect(source, trigger);
  }
  return "INSERT INTO search_rows (matter_id, field, line, speaker, text, keys)\n"
         "  SELECT matter_id, field, line, speaker, text, keys FROM (\n    " +
         all + ")\n  WHERE typeof(text) = 'text' AND text <> ''";
}

// An external-content FTS5 table is told what it indexed when rows leave:
// the old texts are handed back with the 'delete' command.
constexpr const char* kUnindexOld =
    "  INSERT INTO search_index (search_index, rowid, text, keys)\n"
    "    SELECT 'delete', id, text, keys FROM search_rows WHERE matter_id = OLD.id;\n"
    "  DELETE FROM search_rows WHERE matter_id = OLD.id;\n";

std::string indexNew() {
  return "  " + rowsInsert(true) +
         ";\n"
         "  INSERT INTO search_index (rowid, text, keys)\n"
         "    SELECT id, text, keys FROM search_rows WHERE matter_id = NEW.id;\n";
}

std::string buildSchema() {
  return "CREATE TABLE search_rows (\n"
         "  id INTEGER PRIMARY KEY,\n"
         "  matter_id TEXT NOT NULL,\n"
         "  field TEXT NOT NULL,\n"
         "  line INTEGER,\n"
         "  speaker TEXT,\n"
         "  text TEXT NOT NULL,\n"
         "  keys TEXT\n"
         ");\n"
         "CREATE INDEX search_rows_matter ON search_rows (matter_id);\n"
         "CREATE VIRTUAL TABLE search_index USING fts5 (text, keys, content = 'search_rows',\n"
         "  content_rowid = 'id', tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3');\n"
         "CREATE TRIGGER matters_search_insert AFTER INSERT ON matters BEGIN\n" +
         indexNew() +
         "END;\n"
         "CREATE TRIGGER matters_search_update AFTER UPDATE ON matters BEGIN\n" +
         kUnindexOld + indexNew() +
         "END;\n"
         "CREATE TRIGGER matters_search_delete AFTER DELETE ON matters BEGIN\n" +
         kUnindexOld + "END;\n";
}

std::string buildFill() {
  return rowsInsert(false) + ";\nINSERT INTO search_index (search_index) VALUES ('rebuild');\n";
}

// ---- Searching ------------------------------------------------------------

std::string ftsString(std::string_view word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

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

// The few SQLite calls a search makes, with failures turned into errors.
class Reader {
 public:
  Reader(sqlite3* db, std::string_view workspace) : db_(db), workspace_(workspace) {}

  Result<Stmt> prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) return failure(rc);
    return stmt;
  }
  Status bind(sqlite3_stmt* stmt, int index, std::string_view text) {
    return checked(sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  Status bind(sqlite3_stmt* stmt, int index, int64_t value) { return checked(sqlite3_bind_int64(stmt, index, value)); }
  Result<bool> step(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return failure(rc);
  }

 private:
  Status checked(int rc) { return rc == SQLITE_OK ? Status(Ok{}) : Status(failure(rc)); }
  Error failure(int rc) const {
    const std::string store = "The \"" + std::string(workspace_) + "\" workspace store";
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
      return makeError(ErrorCode::kUnavailable, store + " is busy in another Calvero process; try again");
    }
    return makeError(ErrorCode::kInternal, store + " could not be searched: " + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  std::string_view workspace_;
};

// The most recently written places that match, at most `window` of them,
// with their relevance. The index is walked first (CROSS JOIN keeps it the
// outer loop), newest first, and stops at the window.
Result<std::vector<Candidate>> candidates(Reader& db, const std::string& expression, size_t window) {
  auto stmt = db.prepare(
      "SELECT search_index.rowid, r.matter_id, r.field, r.text"
      " FROM search_index CROSS JOIN search_rows AS r ON r.id = search_index.rowid"
      " WHERE search_index MATCH ?1 ORDER BY search_index.rowid DESC LIMIT ?2");
  if (!stmt) return stmt.error();
  sqlite3_stmt* q = stmt->get();
  if (Status b = db.bind(q, 1, expression); !b) return b.error();
  if (Status b = db.bind(q, 2, static_cast<int64_t>(window)); !b) return b.error();
  std::vector<Candidate> out;
  for (;;) {
    auto row = db.step(q);
    if (!row) return row.error();
    if (!*row) return out;
    Candidate c{sqlite3_column_int64(q, 0), columnText(q, 1), columnText(q, 2), columnText(q, 3), 0};
    c.relevance = relevanceOf(c.field, c.text);
    out.push_back(std::move(c));
  }
}

struct Detail {
  std::string snippet;
  std::optional<int> line;
  std::optional<std::string> speaker;
  std::string no;
  std::string title;
};

// The snippets, lines and matters of the chosen candidates, in one walk of
// the index over the stretch of rows they lie in: running the query once
// per row would merge the doclists of a short prefix every time. Only the
// chosen rows get a snippet.
Result<std::map<int64_t, Detail>> detailsOf(Reader& db, const std::string& expression,
                                            const std::vector<Candidate>& chosen) {
  std::map<int64_t, Detail> out;
  if (chosen.empty()) return out;
  int64_t low = chosen.front().row, high = low;
  std::string rows = ",";
  for (const Candidate& c : chosen) {
    low = std::min(low, c.row);
    high = std::max(high, c.row);
    rows += std::to_string(c.row) + ",";
  }
  auto stmt = db.prepare(
      "SELECT search_index.rowid, snippet(search_index, 0, char(2), char(3), '…', 16), r.line, r.speaker,"
      " m.no, m.title"
      " FROM search_index CROSS JOIN search_rows AS r ON r.id = search_index.rowid"
      " CROSS JOIN matters AS m ON m.id = r.matter_id"
      " WHERE search_index MATCH ?1 AND search_index.rowid BETWEEN ?2 AND ?3"
      " AND instr(?4, ',' || search_index.rowid || ',') > 0");
  if (!stmt) return stmt.error();
  sqlite3_stmt* q = stmt->get();
  for (const Status& b : {db.bind(q, 1, expression), db.bind(q, 2, low), db.bind(q, 3, high), db.bind(q, 4, rows)}) {
    if (!b) return b.error();
  }
  for (;;) {
    auto row = db.step(q);
    if (!row) return row.error();
    if (!*row) return out;
    Detail d{columnText(q, 1), std::nullopt, std::nullopt, columnText(q, 4), columnText(q, 5)};
    if (sqlite3_column_type(q, 2) != SQLITE_NULL) d.line = sqlite3_column_int(q, 2);
    if (sqlite3_column_type(q, 3) != SQLITE_NULL) d.speaker = columnText(q, 3);
    out.emplace(sqlite3_column_int64(q, 0), std::move(d));
  }
}

Result<std::vector<TextHit>> hitsOf(Reader& db, const std::string& expression, std::vector<Candidate> chosen) {
  auto details = detailsOf(db, expression, chosen);
  if (!details) return details.error();
  std::vector<TextHit> hits;
  hits.reserve(chosen.size());
  for (Candidate& c : chosen) {
    auto it = details->find(c.row);
    if (it == details->end()) continue;  // cannot happen inside one transaction
    Detail& d = it->second;
    hits.push_back(TextHit{std::move(c.matter_id), std::move(d.no), std::move(d.title), std::move(c.field), d.line,
                           std::move(d.speaker), std::move(c.text), std::move(d.snippet), c.relevance});
  }
  return hits;
}

}  // namespace

const char* searchIndexSchemaSql() {
  static const std::string sql = buildSchema();
  return sql.c_str();
}

const char* searchIndexFillSql() {
  static const std::string sql = buildFill();
  return sql.c_str();
}

std::string fts5Expression(const TextQuery& query) {
  std::vector<std::string> terms;
  for (const std::string& word : query.words) {
    if (!word.empty()) terms.push_back(ftsString(word));
  }
  if (!terms.empty() && query.prefix_last) terms.back() += "*";
  std::string words;
  for (const std::string& term : terms) words += (words.empty() ? "" : " AND ") + term;
  const std::string text = words.empty() ? "" : "{text} : (" + words + ")";
  const std::string phone = query.phone_key.empty() ? "" : "{keys} : " + ftsString(query.phone_key);
  if (text.empty() || phone.empty()) return text + phone;
  return "(" + text + ") OR (" + phone + ")";
}

Result<std::vector<TextHit>> sqliteSearchText(sqlite3* handle, std::string_view workspace, const TextQuery& query,
                                              const TextSearchLimits& limits) {
  const std::string expression = fts5Expression(query);
  if (expression.empty() || limits.limit == 0) return std::vector<TextHit>();
  Reader db(handle, workspace);
  auto found = candidates(db, expression, std::max(limits.window, limits.limit));
  if (!found) return found.error();
  return hitsOf(db, expression, bestCandidates(std::move(*found), limits));
}

}  // namespace calvero
