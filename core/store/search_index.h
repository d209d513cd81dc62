// The workspace store's full-text index: every matter's number, title,
// summary, parties, phone numbers, e-mail addresses, facts, notes, document
// names and each line of its transcripts, searchable by words.
//
// The index lives in the store's own database: the store writes a matter's
// rows in "search_rows" and in the FTS5 table "search_index" whenever it
// inserts or changes the matter, in the same transaction as the write, from
// the matter it holds (walking the stored record with SQL's JSON functions
// parsed a long call's record once per kind of place). A trigger takes a
// removed matter's rows out. Words are folded by the
// engine's tokenizer (case, and accents: "Nunez" finds "Núñez"); phone
// numbers are also indexed by their digits, so a number finds its matter
// however either side wrote it.
//
// Each engine keeps its own index and answers MatterStore::searchText; this
// file holds what they share (the query, the hits, the limits) and the
// SQLite engine's index (its schema, run when a store is created or
// upgraded, and its search). An engine turns a TextQuery into its query
// syntax itself: the words of the query are always quoted tokens or bound
// values, so no text a user types is ever read as an operator.
//
//   TextQuery query{{"dog", "bit"}, true, ""};
//   auto hits = store.searchText("firm", query, {});
//   for (const TextHit& hit : *hits) ...  // hit.field, hit.line, hit.snippet
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

struct sqlite3;

namespace calvero {

// What to look for, independent of the engine's query syntax.
struct TextQuery {
  // Each word must occur in the same field or transcript line, in any order.
  std::vector<std::string> words;
  // The last word also matches the words it begins ("bit" finds "bitten").
  bool prefix_last = false;
  // The digits of a phone number (see the conflict check's phone key): a
  // field holding a number with these digits matches too. A key of seven
  // digits matches a number's last seven. Empty for none.
  std::string phone_key;
};

// Around each matched word of a snippet.
inline constexpr char kMarkStart = '\x02';
inline constexpr char kMarkEnd = '\x03';

// One field or transcript line of a matter that matched.
struct TextHit {
  std::string matter_id;
  std::string no;
  std::string title;
  // "no", "title", "summary", "party", "phone", "email", a fact's field name
  // ("narrative", "location", "treatment", "policeReport", "priorCounsel",
  // "callback", "incidentType"), "injury", "note", "document" or
  // "transcript".
  std::string field;
  std::optional<int> line;             // the transcript line's number
  std::optional<std::string> speaker;  // of the transcript line
  std::string text;                    // the whole field or line
  // A few words around the matches, each matched word between kMarkStart
  // and kMarkEnd; "…" where text was left out.
  std::string snippet;
  double relevance = 0;  // higher is more relevant; comparable within one search
};

struct TextSearchLimits {
  // The places ranked: the most recently written ones when more match, so
  // that a common word costs the same in ten thousand matters as in ten.
  size_t window = 1000;
  size_t limit = 50;       // hits returned
  size_t per_matter = 3;   // hits of one matter
};

// The SQLite engine's search (MatterStore::searchText), inside a read
// transaction the caller holds on the workspace's database.
Result<std::vector<TextHit>> sqliteSearchText(sqlite3* db, std::string_view workspace, const TextQuery& query,
                                              const TextSearchLimits& limits);

// The FTS5 query expression of a query, every word a quoted token (exposed
// for tests). Empty when there is nothing to look for.
std::string fts5Expression(const TextQuery& query);

// The index's tables, run once in the transaction that creates a store or
// upgrades one written before the index existed.
const char* searchIndexSchemaSql();

// Writes the searchable places of a matter (search_places.h) into the
// index, inside the caller's write transaction; the matter's places must
// not be indexed yet (a changed matter is unindexed first).
Status sqliteIndexMatter(sqlite3* db, std::string_view workspace, const Matter& matter);
// Takes a matter's places out of the index.
Status sqliteUnindexMatter(sqlite3* db, std::string_view workspace, std::string_view matter_id);

}  // namespace calvero
