/*
 * Tests the full-text search through the MatterStore interface on both engines: the SQLite file in
 * a temporary folder, and a fresh schema on the throw-away PostgreSQL server. Each engine is
 * loaded with a three-matter fixture. Further tests open the SQLite file directly with rawSql and
 * rawRows to delete rows from outside, rebuild older store versions and check FTS5's integrity.
 * Upgrade tests check that a store opened later matches a freshly written one. The search_places
 * helpers are checked against the rows the store writes and against fixed folding, phone-key and
 * snippet examples. fts5Expression's quoting is checked by exact strings.
 */
#include "core/store/search_index.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/pg_store.h"
#include "core/store/pg_test_support.h"
#include "core/store/search_places.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "calvero-search-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // The error_code overload keeps the destructor from throwing when removal fails.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs SQL on a store file directly, as another program might.
void rawSql(const fs::path& path, const std::string& sql) {
  // gtest's ASSERT macros return from the enclosing function, so they need one returning void, as
  // this is; rawRows returns a value and uses EXPECT instead.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

// Every row of a query on a store file, its columns joined by "|".
std::vector<std::string> rawRows(const fs::path& path, const std::string& sql) {
  // A failed prepare leaves stmt null and ends the loop with no rows. NULL columns print as
  // "NULL", matching the expected strings built in the tests.
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const auto* text = sqlite3_column_text(stmt, c);
      row += (c > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

TranscriptLine line(int n, const char* speaker, const char* text) { return {speaker, text, std::nullopt, n}; }

// Phone, email and note are set only when given.
Party party(const char* name, const char* role, const char* kind, const char* phone = nullptr,
            const char* email = nullptr, const char* note = nullptr) {
  Party p;
  p.name = name;
  p.role = role;
  p.kind = kind;
  if (phone) p.phone = phone;
  if (email) p.email = email;
  if (note) p.note = note;
  return p;
}

// Every fixture matter belongs to firm "firm", with one fixed timestamp for both creation and
// update.
Matter matter(const char* id, const char* no, const char* title) {
  Matter m;
  m.id = id;
  m.firmId = "firm";
  m.no = no;
  m.title = title;
  m.createdAt = "2026-06-12T13:05:00.000Z";
  m.updatedAt = m.createdAt;
  m.status = "new";
  m.area = "personal-injury";
  return m;
}

// The fixture workspace: a dog bite told in a call, a slip and fall, and a
// contract matter without a call.
std::vector<Matter> fixture() {
  Matter dog = matter("m_dog", "CV-2026-0001", "Núñez — dog bite, Hialeah");
  dog.summary = "José Núñez called about his son.";
  dog.facts.narrative = "The neighbor's dog bit my son at the park.";
  dog.facts.phone = "+1 (305) 555-0147";
  dog.facts.injuries = {{"puncture wounds on the arm", "moderate", {2}}};
  dog.parties = {party("José Núñez", "client", "person", "+1 (305) 555-0147", "jose.nunez@gmail.com"),
                 party("Quillmoor Freight, L.L.C.", "opposing business", "company", nullptr, nullptr,
                       "owns the van")};
  Intake call;
  call.id = "call-dog";
  call.callerNumber = "305-555-0147";
  call.lines = {line(1, "agent", "What happened?"), line(2, "caller", "My neighbor's dog bit my son at the park."),
                line(3, "agent", "What's the best number to reach you?"), line(4, "caller", "It's 305.555.0147.")};
  dog.intakes = {call};
  ConflictFlag flag;
  flag.id = "f1";
  flag.resolution = ConflictResolution{"cleared", "Different Quillmoor, checked the registry", "Attorney",
                                       "2026-06-13T10:00:00.000Z"};
  dog.conflicts = {flag};

  Matter fall = matter("m_fall", "CV-2026-0002", "Ortega — slip and fall, Doral");
  fall.summary = "Maribel Ortega slipped at a grocery store.";
  fall.parties = {party("Maribel Ortega", "client", "person", "(786) 555-0112")};
  Intake fall_call;
  fall_call.id = "call-fall";
  fall_call.lines = {line(1, "agent", "Can you tell me what happened?"),
                     line(2, "caller", "I slipped on a wet floor at the grocery store, and a dog barked.")};
  fall.intakes = {fall_call};
  MatterDocument doc;
  doc.id = "d1";
  doc.name = "incident report.pdf";
  fall.documents = {doc};

  // No call, a 2025 number and its own phone number, (305) 555-0100; its Quillmoor party differs
  // in punctuation from the dog matter's opposing business.
  Matter contract = matter("m_contract", "CV-2025-0142", "Quillmoor Freight — supplier contract dispute");
  contract.parties = {party("Quillmoor Freight, LLC", "client", "company", "(305) 555-0100")};
  return {dog, fall, contract};
}

// What a hit is, for comparing: matter, field and transcript line.
using Place = std::tuple<std::string, std::string, int>;

// A missing line counts as 0. The set merges duplicates, so callers compare its size with the hit
// count to catch a place found twice.
std::set<Place> placesOf(const std::vector<TextHit>& hits) {
  std::set<Place> places;
  for (const TextHit& hit : hits) places.emplace(hit.matter_id, hit.field, hit.line.value_or(0));
  return places;
}

// The search tests run against both engines: the SQLite file of a data
// folder, and a fresh schema of the throw-away PostgreSQL server.
class SearchIndexTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Each PostgreSQL test gets its own schema, and with no server, ASSERT_FALSE fails the test
  // rather than skipping it. Both engines then receive the fixture under firm "firm".
  void SetUp() override {
    if (std::string_view(GetParam()) == "postgres") {
      address_ = pgtest::freshStoreAddress("search");
      ASSERT_FALSE(address_.empty());
      store_ = std::make_unique<PostgresMatterStore>(address_);
    } else {
      store_ = std::make_unique<SqliteMatterStore>(dir_.path());
    }
    auto stored = store_->insertMatters("firm", fixture());
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
  }

  // A failed search is reported with its message but returns no hits, so later expectations still
  // run.
  std::vector<TextHit> search(const TextQuery& query, TextSearchLimits limits = {}) {
    auto hits = store_->searchText("firm", query, limits);
    EXPECT_TRUE(hits.has_value()) << (hits ? "" : hits.error().message);
    return hits ? *hits : std::vector<TextHit>();
  }

  // dir_ is declared before store_, so store_ is destroyed first and the SQLite store is gone
  // before the folder is removed.
  TempDir dir_;
  std::string address_;  // of the PostgreSQL store
  std::unique_ptr<MatterStore> store_;
};

// The generator names each instance after its engine, "sqlite" or "postgres".
INSTANTIATE_TEST_SUITE_P(Engines, SearchIndexTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<const char*>& engine) { return std::string(engine.param); });

TEST_P(SearchIndexTest, FindsEveryKindOfPlace) {
  const struct {
    const char* name;
    TextQuery query;
    std::set<Place> places;
  } cases[] = {
      // Words of a transcript line, a fact and a title; the last word may be unfinished.
      {"a phrase the caller said", {{"dog", "bit"}, true, ""},
       {{"m_dog", "narrative", 0}, {"m_dog", "transcript", 2}, {"m_dog", "title", 0}}},
      {"whole words only", {{"dog", "bit"}, false, ""}, {{"m_dog", "narrative", 0}, {"m_dog", "transcript", 2}}},
      // Accents and case are folded by the index.
      {"a name without its accents", {{"jose", "NUNEZ"}, false, ""},
       {{"m_dog", "party", 0}, {"m_dog", "summary", 0}, {"m_dog", "email", 0}}},
      {"a matter number", {{"CV", "2025", "0142"}, false, ""}, {{"m_contract", "no", 0}}},
      {"an e-mail address", {{"jose", "nunez", "gmail", "com"}, false, ""}, {{"m_dog", "email", 0}}},
      {"a resolution note", {{"registry"}, false, ""}, {{"m_dog", "note", 0}}},
      {"a party's note", {{"van"}, false, ""}, {{"m_dog", "note", 0}}},
      {"an injury", {{"puncture"}, false, ""}, {{"m_dog", "injury", 0}}},
      {"a document's name", {{"incident", "report"}, false, ""}, {{"m_fall", "document", 0}}},
      // Phone numbers by their digits, however they were written: the
      // client's "+1 (305) 555-0147" and the caller's "305-555-0147" are one
      // place.
      {"ten digits", {{}, false, "3055550147"}, {{"m_dog", "phone", 0}}},
      {"the last seven digits", {{}, false, "5550147"}, {{"m_dog", "phone", 0}}},
      {"digits or words", {{"305", "555", "0147"}, false, "3055550147"},
       {{"m_dog", "phone", 0}, {"m_dog", "transcript", 4}}},
      {"another number", {{}, false, "3055550100"}, {{"m_contract", "phone", 0}}},
      {"nothing to look for", {{}, false, ""}, {}},
      {"a word no matter holds", {{"zebra"}, true, ""}, {}},
  };
  // The prefix case also finds the title, where "bit" begins "bite"; whole words miss it. For
  // phones, the three writings of the number must come out as one hit, which the size check below
  // enforces.
  for (const auto& c : cases) {
    const std::vector<TextHit> hits = search(c.query);
    EXPECT_EQ(placesOf(hits), c.places) << c.name;
    EXPECT_EQ(hits.size(), c.places.size()) << c.name << ": a place twice";
  }
}

// The line is under 16 tokens, so the snippet is the whole line with the two words marked and no
// ellipsis.
TEST_P(SearchIndexTest, TranscriptHitsCarryTheirLineSpeakerMatterAndMarkedSnippet) {
  const std::vector<TextHit> hits = search({{"dog", "bit"}, false, ""});
  const auto it = std::find_if(hits.begin(), hits.end(), [](const TextHit& h) { return h.field == "transcript"; });
  ASSERT_NE(it, hits.end());
  EXPECT_EQ(it->matter_id, "m_dog");
  EXPECT_EQ(it->no, "CV-2026-0001");
  EXPECT_EQ(it->title, "Núñez — dog bite, Hialeah");
  EXPECT_EQ(it->line, 2);
  EXPECT_EQ(it->speaker, "caller");
  EXPECT_EQ(it->text, "My neighbor's dog bit my son at the park.");
  EXPECT_EQ(it->snippet, "My neighbor's \x02" "dog\x03 \x02" "bit\x03 my son at the park.");
}

// Both places hold both names; the short party name must score above the longer summary.
TEST_P(SearchIndexTest, RanksNamesAboveTheSameWordsInALongerText) {
  const std::vector<TextHit> hits = search({{"maribel", "ortega"}, false, ""});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].field, "party");
  EXPECT_EQ(hits[1].field, "summary");
  EXPECT_GT(hits[0].relevance, hits[1].relevance);
}

TEST_P(SearchIndexTest, KeepsAFewPlacesPerMatterAndTheLimit) {
  EXPECT_EQ(search({{"dog"}, false, ""}, {1000, 50, 1}).size(), 2u);  // one per matter
  EXPECT_EQ(search({{"dog"}, false, ""}, {1000, 1, 3}).size(), 1u);
  EXPECT_EQ(search({{"dog"}, false, ""}, {1000, 50, 3}).size(), 4u);
}

TEST_P(SearchIndexTest, FollowsEveryWriteInTheSameTransaction) {
  // A changed transcript: the old words go, the new ones come, nothing twice.
  Status changed = store_->write("firm", [](StoreTransaction& txn) -> Status {
    auto dog = txn.getMatter("m_dog");
    if (!dog) return dog.error();
    Matter m = **dog;
    m.status = "engaged";
    m.intakes[0].lines[1].text = "A pit bull went for my son.";
    return txn.updateMatter(m);
  });
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  EXPECT_EQ(placesOf(search({{"pit", "bull"}, false, ""})), (std::set<Place>{{"m_dog", "transcript", 2}}));
  EXPECT_EQ(placesOf(search({{"dog", "bit"}, false, ""})), (std::set<Place>{{"m_dog", "narrative", 0}}));
  const std::vector<TextHit> names = search({{"Nunez"}, false, ""});
  EXPECT_EQ(placesOf(names).size(), names.size());

  // A write that fails leaves the index as it was.
  Status failed = store_->write("firm", [](StoreTransaction& txn) -> Status {
    Matter m = matter("m_new", "CV-2026-0003", "Zebra crossing collision");
    if (Status s = txn.insertMatters({m}); !s) return s;
    return makeError(ErrorCode::kConflict, "changed my mind");
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(search({{"zebra"}, false, ""}).empty());
}

TEST(SqliteSearchIndex, ARemovedMatterLeavesNothingBehind) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", fixture()).has_value());
  // A removed matter leaves nothing behind (no write path removes one; the
  // index holds even so).
  rawSql(store.storePath("firm"), "DELETE FROM matters WHERE id = 'm_fall'");
  EXPECT_TRUE(store.searchText("firm", {{"ortega"}, false, ""}, {})->empty());
  EXPECT_EQ(rawRows(store.storePath("firm"), "SELECT count(*) FROM search_rows WHERE matter_id = 'm_fall'"),
            std::vector<std::string>{"0"});
  // FTS5's integrity-check command fails when the index disagrees with search_rows, and rawSql
  // turns that failure into a test failure.
  rawSql(store.storePath("firm"), "INSERT INTO search_index (search_index) VALUES ('integrity-check')");
}

// Words are always quoted tokens: what the user typed can never be read as
// an operator of the query language, nor fail the query.
TEST(SqliteSearchIndex, HostileWordsAreQuotedTokens) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", fixture()).has_value());
  const struct {
    TextQuery query;
    const char* expression;
  } cases[] = {
      {{{"dog"}, true, ""}, "{text} : (\"dog\"*)"},
      {{{"dog", "bit"}, false, ""}, "{text} : (\"dog\" AND \"bit\")"},
      {{{"say \"hi\""}, false, ""}, "{text} : (\"say \"\"hi\"\"\")"},
      {{{"NEAR(", "a"}, false, ""}, "{text} : (\"NEAR(\" AND \"a\")"},
      {{{"OR", "NOT", "AND"}, false, ""}, "{text} : (\"OR\" AND \"NOT\" AND \"AND\")"},
      {{{"*"}, true, ""}, "{text} : (\"*\"*)"},
      {{{"-"}, false, ""}, "{text} : (\"-\")"},
      {{{"\""}, false, ""}, "{text} : (\"\"\"\")"},
      {{{"x"}, false, "5550147"}, "({text} : (\"x\")) OR ({keys} : \"5550147\")"},
      {{{}, false, "5550147"}, "{keys} : \"5550147\""},
      {{{"", ""}, true, ""}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fts5Expression(c.query), c.expression);
  }
}

// What a user types is only ever words: no query operator of either engine,
// nor any length, makes a search fail.
TEST_P(SearchIndexTest, HostileQueriesFindNothingOrWordsButNeverFail) {
  // Operators of both engines' query languages, stray quotes and backslashes must neither fail a
  // search nor act as operators.
  const std::vector<std::string> hostile = {"say \"hi\"", "NEAR(", "OR", "NOT", "AND", "*", "-", "\"", "'", "\\",
                                            "!", "&", "|", ":*", "<->", "a:*b", "'dog' | 'x'", "dog') OR ('1"};
  for (const std::string& word : hostile) {
    for (bool prefix : {false, true}) {
      auto hits = store_->searchText("firm", {{word}, prefix, ""}, {});
      EXPECT_TRUE(hits.has_value()) << word << ": " << (hits ? "" : hits.error().message);
    }
  }
  // The words of an injection attempt are searched as words.
  EXPECT_EQ(placesOf(search({{"dog') OR ('1"}, false, ""})), std::set<Place>{});
  EXPECT_EQ(placesOf(search({{"'dog'", "bit"}, false, ""})),
            (std::set<Place>{{"m_dog", "narrative", 0}, {"m_dog", "transcript", 2}}));
  // A 10,000-character word with a prefix star must succeed and find nothing.
  auto long_word = store_->searchText("firm", {{std::string(10000, 'a')}, true, ""}, {});
  ASSERT_TRUE(long_word.has_value()) << long_word.error().message;
  EXPECT_TRUE(long_word->empty());
}

// Both stores get the same fixture; the old one is then stripped back to version 1.
TEST(SearchIndexUpgrade, AStoreWrittenBeforeTheIndexIsIndexedWhenFirstOpened) {
  TempDir fresh_dir, old_dir;
  SqliteMatterStore fresh(fresh_dir.path()), old(old_dir.path());
  ASSERT_TRUE(fresh.insertMatters("firm", fixture()).has_value());
  ASSERT_TRUE(old.insertMatters("firm", fixture()).has_value());
  // The store as version 1 left it: the same tables without the index.
  rawSql(old.storePath("firm"),
         "DROP TRIGGER matters_search_delete; DROP TABLE search_index; DROP TABLE search_rows;"
         " PRAGMA user_version = 1;");

  // The first search opens the store, which rebuilds the index and raises user_version to
  // kStoreVersion.
  auto hits = old.searchText("firm", {{"dog", "bit"}, false, ""}, {});
  ASSERT_TRUE(hits.has_value()) << hits.error().message;
  EXPECT_EQ(placesOf(*hits), (std::set<Place>{{"m_dog", "narrative", 0}, {"m_dog", "transcript", 2}}));
  EXPECT_EQ(rawRows(old.storePath("firm"), "PRAGMA user_version"),
            std::vector<std::string>{std::to_string(kStoreVersion)});
  // The upgrade indexes a stored matter exactly as a new one is indexed.
  const std::string rows = "SELECT matter_id, field, line, speaker, text, keys FROM search_rows ORDER BY 1, 2, 3, 5";
  EXPECT_EQ(rawRows(old.storePath("firm"), rows), rawRows(fresh.storePath("firm"), rows));
  rawSql(old.storePath("firm"), "INSERT INTO search_index (search_index) VALUES ('integrity-check')");
  // And from then on the store keeps it.
  ASSERT_TRUE(old.insertMatters("firm", {matter("m_new", "CV-2026-0004", "Zebra crossing collision")}).has_value());
  EXPECT_EQ(old.searchText("firm", {{"zebra"}, false, ""}, {})->size(), 1u);
}

// Version 2 kept the index with triggers on every insert and update; once
// upgraded they are gone, the index is as it was, and a write is indexed
// once.
TEST(SearchIndexUpgrade, TheIndexOfAVersionTwoStoreIsKeptAndWrittenOnce) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", fixture()).has_value());
  const std::string rows = "SELECT matter_id, field, line, speaker, text, keys FROM search_rows ORDER BY id";
  const std::vector<std::string> indexed = rawRows(store.storePath("firm"), rows);
  for (const char* event : {"INSERT", "UPDATE"}) {
    rawSql(store.storePath("firm"), std::string("CREATE TRIGGER matters_search_") + (*event == 'I' ? "insert" : "update") +
                                        " AFTER " + event +
                                        " ON matters BEGIN INSERT INTO search_rows (matter_id, field, text)"
                                        " VALUES (NEW.id, 'title', NEW.title); END;");
  }
  rawSql(store.storePath("firm"), "PRAGMA user_version = 2");

  // A new store object reopens the file, and its first write runs the upgrade.
  SqliteMatterStore reopened(dir.path());
  ASSERT_TRUE(reopened.insertMatters("firm", {matter("m_new", "CV-2026-0004", "Zebra crossing collision")}).has_value());
  // Only the delete trigger is left; the insert trigger would have given m_new a third row.
  EXPECT_EQ(rawRows(store.storePath("firm"), "SELECT name FROM sqlite_schema WHERE type = 'trigger'"),
            std::vector<std::string>{"matters_search_delete"});
  EXPECT_EQ(rawRows(store.storePath("firm"), "PRAGMA user_version"),
            std::vector<std::string>{std::to_string(kStoreVersion)});
  std::vector<std::string> now = rawRows(store.storePath("firm"), rows);
  ASSERT_GT(now.size(), indexed.size());
  // The rows written before the upgrade stay first, unchanged and in id order.
  EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + static_cast<long>(indexed.size())), indexed);
  EXPECT_EQ(rawRows(store.storePath("firm"), "SELECT count(*) FROM search_rows WHERE matter_id = 'm_new'"),
            std::vector<std::string>{"2"});  // its number and its title
  EXPECT_EQ(reopened.searchText("firm", {{"zebra"}, false, ""}, {})->size(), 1u);
  rawSql(store.storePath("firm"), "INSERT INTO search_index (search_index) VALUES ('integrity-check')");
}

// The SQLite store's rows are the places listed for a matter, each column
// where it belongs.
TEST(SearchPlaces, AreTheRowsTheSqliteStoreWrites) {
  // Expected rows are built from searchPlacesOf in rawRows' format, with "NULL" for missing
  // values. Both lists are sorted, so only content counts, not row order.
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", fixture()).has_value());
  std::vector<std::string> listed;
  for (const Matter& m : fixture()) {
    for (const search_internal::SearchPlace& p : search_internal::searchPlacesOf(m)) {
      listed.push_back(m.id + "|" + p.field + "|" + (p.line ? std::to_string(*p.line) : "NULL") + "|" +
                       p.speaker.value_or("NULL") + "|" + p.text + "|" +
                       (p.phone ? search_internal::phoneKeys(p.text) : "NULL"));
    }
  }
  std::vector<std::string> indexed = rawRows(
      store.storePath("firm"),
      "SELECT matter_id, field, line, speaker, text, keys FROM search_rows");
  std::sort(listed.begin(), listed.end());
  std::sort(indexed.begin(), indexed.end());
  EXPECT_EQ(listed, indexed);
}

// Latin accents fold away, while Ł, Cyrillic ё and the Devanagari and Hangul texts keep their
// marks. The ligature and № expand, punctuation becomes space, and ends are trimmed.
TEST(SearchPlaces, FoldCaseAccentsAndPunctuationAsTheIndexDoes) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"José NÚÑEZ", "jose nunez"},
      {"O'Brien-Smith, Jr.", "o brien smith jr"},
      {"Straße", "strasse"},
      {"Łukasz Wójcik", "łukasz wojcik"},
      {"Nguyễn Thị Hương", "nguyen thi huong"},
      {"Дмитрий Ёлкин", "дмитрий ёлкин"},     // other scripts keep their marks
      {"अनिल कुमार", "अनिल कुमार"},
      {"김민준", "김민준"},
      {"ﬁle №5", "file no5"},
      {"jose.nunez@gmail.com", "jose nunez gmail com"},
      {"  ¿Qué?  ", "que"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(search_internal::foldForSearch(c.text), c.folded) << c.text;
  // Eleven digits give the full number, the last ten and the last seven; "ext. 12" gives only its
  // digits, and text without digits gives "".
  EXPECT_EQ(search_internal::phoneKeys("+1 (305) 555-0147"), "13055550147 3055550147 5550147");
  EXPECT_EQ(search_internal::phoneKeys("ext. 12"), "12");
  EXPECT_EQ(search_internal::phoneKeys("none"), "");
}

TEST(SearchPlaces, SnippetsMarkFoldedWordsAroundTheFirstMatch) {
  using search_internal::markedSnippet;
  // With prefix set, "bit" marks "bitten"; without it only whole words are marked.
  EXPECT_EQ(markedSnippet("José Núñez called.", {"jose", "nunez"}, false),
            "\x02José\x03 \x02Núñez\x03 called.");
  EXPECT_EQ(markedSnippet("The dog was bitten twice.", {"dog", "bit"}, true),
            "The \x02" "dog\x03 was \x02" "bitten\x03 twice.");
  EXPECT_EQ(markedSnippet("The dog was bitten twice.", {"dog", "bit"}, false), "The \x02" "dog\x03 was bitten twice.");
  // A long line: about sixteen words from a little before the first match.
  std::string long_line, shown;
  for (int i = 0; i < 40; ++i) {
    const std::string word = i == 20 ? "dog" : "w" + std::to_string(i);
    long_line += (i > 0 ? " " : "") + word;
    if (i >= 17 && i < 33) shown += (i > 17 ? " " : "") + (i == 20 ? "\x02" + word + "\x03" : word);
  }
  EXPECT_EQ(markedSnippet(long_line + ".", {"dog"}, false), "…" + shown + "…");
}

// The fingerprint joins every row's columns, including the PostgreSQL-only words column. Dropping
// search_rows and setting version 1 makes the next open rebuild it, which must reproduce the same
// fingerprint.
TEST(PostgresSearchIndex, AStoreWrittenBeforeTheIndexIsIndexedWhenFirstOpened) {
  const std::string address = pgtest::freshStoreAddress("search_upgrade");
  ASSERT_FALSE(address.empty());
  ASSERT_TRUE(PostgresMatterStore(address).insertMatters("firm", fixture()).has_value());
  const std::string rows = "SELECT string_agg(matter_id || field || coalesce(line::text, '') || text || words::text"
                           " || coalesce(keys::text, ''), ',' ORDER BY matter_id, field, line, text) FROM search_rows";
  const std::string indexed = pgtest::queryValue(address, rows);
  ASSERT_FALSE(indexed.empty());
  // The store as version 1 left it.
  pgtest::runSql(address, "DROP TABLE search_rows; UPDATE calvero_store SET version = 1");

  PostgresMatterStore reopened(address);
  auto hits = reopened.searchText("firm", {{"dog", "bit"}, false, ""}, {});
  ASSERT_TRUE(hits.has_value()) << hits.error().message;
  EXPECT_EQ(placesOf(*hits), (std::set<Place>{{"m_dog", "narrative", 0}, {"m_dog", "transcript", 2}}));
  EXPECT_EQ(pgtest::queryValue(address, "SELECT version FROM calvero_store"), std::to_string(kStoreVersion));
  EXPECT_EQ(pgtest::queryValue(address, rows), indexed);

  // A version-2 store keeps its index as it is.
  pgtest::runSql(address, "UPDATE calvero_store SET version = 2");
  ASSERT_TRUE(PostgresMatterStore(address).searchText("firm", {{"dog"}, false, ""}, {}).has_value());
  EXPECT_EQ(pgtest::queryValue(address, "SELECT version FROM calvero_store"), std::to_string(kStoreVersion));
  EXPECT_EQ(pgtest::queryValue(address, rows), indexed);
}

}  // namespace
}  // namespace calvero
