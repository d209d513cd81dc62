/*
 * Keeps the SQLite engine's full-text index and searches it, inside transactions the caller holds.
 * Indexing writes a matter's places into search_rows, then copies them into the FTS5 table under
 * the same ids. Unindexing first hands the indexed texts back with FTS5's 'delete' command and
 * then removes the rows; the schema's delete trigger uses the same statements. A search turns a
 * TextQuery into an expression of quoted tokens, takes the newest matching rows up to a window,
 * and scores each with relevanceOf. bestCandidates picks among them, and a second query fetches
 * snippets, lines and matter numbers for just those rows. Reader wraps every SQLite call and turns
 * result codes into errors that name the workspace.
 */
#include "core/store/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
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

// An external-content FTS5 table is told what it indexed when rows leave:
// the old texts are handed back with the 'delete' command, then the rows
// go. `id` is the matter's id: OLD.id in the trigger that follows a removed
// matter, a bound parameter when a changed matter is indexed again.
std::array<std::string, 2> unindexStatements(std::string_view id) {
  // The id is pasted into the SQL as text, so it must be an SQL expression such as OLD.id or ?1,
  // never a matter's id itself.
  const std::string matter(id);
  // The 'delete' command must run while search_rows still holds the old text and keys: FTS5
  // removes tokens only when it is given the values it indexed. With the rows deleted first, the
  // SELECT would find nothing and the index would keep stale tokens.
  return {"INSERT INTO search_index (search_index, rowid, text, keys)"
          " SELECT 'delete', id, text, keys FROM search_rows WHERE matter_id = " + matter,
          "DELETE FROM search_rows WHERE matter_id = " + matter};
}

// unicode61 with remove_diacritics 2 folds case and accents, and prefix '2 3' keeps prefix indexes
// for two- and three-character prefixes. content = 'search_rows' makes FTS5 read texts back from
// search_rows, which snippet() needs. The trigger is created on matters, so that table must exist
// when this runs.
std::string buildSchema() {
  // The store writes a matter's places itself (sqliteIndexMatter); the
  // trigger only keeps the index whole when a matter row is removed from
  // outside the store, which no write path of the store does.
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
         "CREATE TRIGGER matters_search_delete AFTER DELETE ON matters BEGIN\n  " +
         unindexStatements("OLD.id")[0] + ";\n  " + unindexStatements("OLD.id")[1] + ";\nEND;\n";
}

// ---- Searching ------------------------------------------------------------

std::string ftsString(std::string_view word) {
  // FTS5 string syntax: the word goes in double quotes, and each quote inside is doubled. For
  // example, say "hi" becomes "say ""hi""". Inside the quotes, NEAR, OR and * are plain text.
  std::string out = "\"";
  for (char c : word) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// This deleter finalizes a statement on every return path, error returns included.
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The text is fetched before the byte count so that the count is the UTF-8 length. Building the
// string from that count keeps embedded NULs, and a NULL column gives "".
std::string columnText(sqlite3_stmt* stmt, int col) {
  const auto* text = sqlite3_column_text(stmt, col);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

// The few SQLite calls the index makes, with failures turned into errors
// that say what could not be done ("searched", "indexed").
class Reader {
 public:
  // The Reader does not own db, and workspace_ is a view, so both must outlive it. doing_ is the
  // verb used in error messages.
  Reader(sqlite3* db, std::string_view workspace, const char* doing = "searched")
      : db_(db), workspace_(workspace), doing_(doing) {}

  // The handle is wrapped before rc is checked, so whatever came back is finalized on the failure
  // path too.
  Result<Stmt> prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) return failure(rc);
    return stmt;
  }
  Status bind(sqlite3_stmt* stmt, int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may point into a temporary, such as
    // the phoneKeys result bound at indexing.
    return checked(sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  Status bind(sqlite3_stmt* stmt, int index, int64_t value) { return checked(sqlite3_bind_int64(stmt, index, value)); }
  Status bindNull(sqlite3_stmt* stmt, int index) { return checked(sqlite3_bind_null(stmt, index)); }
  // A row gives true and the end of the results gives false, so callers loop until false. Any
  // other code becomes an error.
  Result<bool> step(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return failure(rc);
  }

 private:
  Status checked(int rc) { return rc == SQLITE_OK ? Status(Ok{}) : Status(failure(rc)); }
  // The low byte is the primary code, so extended codes such as a busy snapshot count as busy too.
  // Busy or locked becomes kUnavailable with advice to retry. Any other code becomes kInternal
  // with sqlite3_errmsg, the message of the last call on db.
  Error failure(int rc) const {
    const std::string store = "The \"" + std::string(workspace_) + "\" workspace store";
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
      return makeError(ErrorCode::kUnavailable, store + " is busy in another Calvero process; try again");
    }
    return makeError(ErrorCode::kInternal, store + " could not be " + doing_ + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  std::string_view workspace_;
  const char* doing_;
};

// The most recently written places that match, at most `window` of them,
// with their relevance. The index is walked first (CROSS JOIN keeps it the
// outer loop), newest first, and stops at the window.
Result<std::vector<Candidate>> candidates(Reader& db, const std::string& expression, size_t window) {
  // The CROSS JOIN stops SQLite from reordering the join, so FTS5 stays outer. ORDER BY rowid DESC
  // with LIMIT lets FTS5 hand out the newest matches and stop at the window. Rows inserted later
  // take larger ids.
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
    // The trailing 0 is a placeholder; relevance needs the field and text moved in first.
    Candidate c{sqlite3_column_int64(q, 0), columnText(q, 1), columnText(q, 2), columnText(q, 3), 0};
    c.relevance = relevanceOf(c.field, c.text);
    out.push_back(std::move(c));
  }
}

// What the second query adds to a chosen candidate: its marked snippet, the transcript line and
// speaker if any, and the matter's number and title.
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
  // The rowid range narrows the index walk. The comma-wrapped list makes instr match whole ids:
  // for rows 7, 12 and 30 the list is ",7,12,30,". Row 2 then looks for ",2,", which is absent,
  // although "2," occurs inside ",12,".
  int64_t low = chosen.front().row, high = low;
  std::string rows = ",";
  for (const Candidate& c : chosen) {
    low = std::min(low, c.row);
    high = std::max(high, c.row);
    rows += std::to_string(c.row) + ",";
  }
  // The snippet arguments are: column 0 (text), char(2) and char(3) as kMarkStart and kMarkEnd, an
  // ellipsis for cut text, and at most 16 tokens.
  auto stmt = db.prepare(
      "SELECT search_index.rowid, snippet(search_index, 0, char(2), char(3), '…', 16), r.line, r.speaker,"
      " m.no, m.title"
      " FROM search_index CROSS JOIN search_rows AS r ON r.id = search_index.rowid"
      " CROSS JOIN matters AS m ON m.id = r.matter_id"
      " WHERE search_index MATCH ?1 AND search_index.rowid BETWEEN ?2 AND ?3"
      " AND instr(?4, ',' || search_index.rowid || ',') > 0");
  if (!stmt) return stmt.error();
  sqlite3_stmt* q = stmt->get();
  // All four binds run when the list is built, and the first failure is returned.
  for (const Status& b : {db.bind(q, 1, expression), db.bind(q, 2, low), db.bind(q, 3, high), db.bind(q, 4, rows)}) {
    if (!b) return b.error();
  }
  for (;;) {
    auto row = db.step(q);
    if (!row) return row.error();
    if (!*row) return out;
    Detail d{columnText(q, 1), std::nullopt, std::nullopt, columnText(q, 4), columnText(q, 5)};
    // A NULL line or speaker leaves the optional empty.
    if (sqlite3_column_type(q, 2) != SQLITE_NULL) d.line = sqlite3_column_int(q, 2);
    if (sqlite3_column_type(q, 3) != SQLITE_NULL) d.speaker = columnText(q, 3);
    out.emplace(sqlite3_column_int64(q, 0), std::move(d));
  }
}

// Hits keep the order of chosen, which comes from bestCandidates; details are looked up by rowid.
// chosen is taken by value so its strings can be moved.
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

// Built once, on first call; the static string keeps the returned pointer valid for the rest of
// the program.
const char* searchIndexSchemaSql() {
  static const std::string sql = buildSchema();
  return sql.c_str();
}

// One insert statement serves every place, and the matter id bound to ?1 survives each reset. The
// final INSERT … SELECT copies all of the matter's search_rows into FTS5, so any rows already
// there would be copied again; hence the rule that the matter is not indexed yet.
Status sqliteIndexMatter(sqlite3* db, std::string_view workspace, const Matter& matter) {
  Reader index(db, workspace, "indexed");
  auto insert = index.prepare(
      "INSERT INTO search_rows (matter_id, field, line, speaker, text, keys) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return insert.error();
  sqlite3_stmt* q = insert->get();
  if (Status b = index.bind(q, 1, matter.id); !b) return b;
  for (const search_internal::SearchPlace& place : search_internal::searchPlacesOf(matter)) {
    if (Status b = index.bind(q, 2, place.field); !b) return b;
    // Bindings persist across sqlite3_reset, so every column is bound or nulled for each place;
    // otherwise one place's line or speaker would carry over to the next.
    if (Status b = place.line ? index.bind(q, 3, int64_t{*place.line}) : index.bindNull(q, 3); !b) return b;
    if (Status b = place.speaker ? index.bind(q, 4, *place.speaker) : index.bindNull(q, 4); !b) return b;
    if (Status b = index.bind(q, 5, place.text); !b) return b;
    // Only phone places get keys. phoneKeys gives digit variants separated by spaces: "+1 (305)
    // 555-0147" gives "13055550147 3055550147 5550147", so a {keys} query for any of them matches.
    if (Status b = place.phone ? index.bind(q, 6, search_internal::phoneKeys(place.text)) : index.bindNull(q, 6); !b) {
      return b;
    }
    if (auto done = index.step(q); !done) return done.error();
    // The reset returns the statement to its start for the next place.
    sqlite3_reset(q);
  }
  auto words = index.prepare("INSERT INTO search_index (rowid, text, keys)"
                             " SELECT id, text, keys FROM search_rows WHERE matter_id = ?1");
  if (!words) return words.error();
  if (Status b = index.bind(words->get(), 1, matter.id); !b) return b;
  if (auto done = index.step(words->get()); !done) return done.error();
  return Ok{};
}

// Prepares the ?1 form of the trigger's two statements on each call and runs them in the same
// order, 'delete' before the row removal.
Status sqliteUnindexMatter(sqlite3* db, std::string_view workspace, std::string_view matter_id) {
  static const std::array<std::string, 2> statements = unindexStatements("?1");
  Reader index(db, workspace, "indexed");
  for (const std::string& sql : statements) {
    auto stmt = index.prepare(sql.c_str());
    if (!stmt) return stmt.error();
    if (Status b = index.bind(stmt->get(), 1, matter_id); !b) return b;
    if (auto done = index.step(stmt->get()); !done) return done.error();
  }
  return Ok{};
}

// Example: words "dog" and "bit" with prefix_last give {text} : ("dog" AND "bit"*). A phone key
// adds ({keys} : "…") with OR. Empty words are dropped, so a query of empty words and no key gives
// "".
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
  // With only one part present the concatenation is that part alone. With neither, it is "".
  if (text.empty() || phone.empty()) return text + phone;
  return "(" + text + ") OR (" + phone + ")";
}

Result<std::vector<TextHit>> sqliteSearchText(sqlite3* handle, std::string_view workspace, const TextQuery& query,
                                              const TextSearchLimits& limits) {
  const std::string expression = fts5Expression(query);
  // An empty expression or a limit of 0 returns no hits without touching the database.
  if (expression.empty() || limits.limit == 0) return std::vector<TextHit>();
  Reader db(handle, workspace);
  // The window is at least the limit: window 10 with limit 50 still fetches the 50 newest matches.
  auto found = candidates(db, expression, std::max(limits.window, limits.limit));
  if (!found) return found.error();
  // Snippets and matters are fetched only for the candidates bestCandidates keeps within the
  // limits.
  return hitsOf(db, expression, bestCandidates(std::move(*found), limits));
}

}  // namespace calvero
