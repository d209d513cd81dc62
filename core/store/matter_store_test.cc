// The contract of the workspace store (matter_store.h), run against every
// engine: the SQLite files of one computer and the shared PostgreSQL store.
// The PostgreSQL half runs on the throw-away server of scripts/with-postgres
// (ctest starts it) and fails without one.
#include "core/store/matter_store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/records/json.h"
#include "core/store/pg_store.h"
#include "core/store/pg_test_support.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

// Fresh storage for stores of one engine, and the raw changes a test makes
// behind the store's back.
class Engine {
 public:
  // Destroyed through the fixture's unique_ptr<Engine>, so the virtual destructor lets each engine
  // remove its own storage.
  virtual ~Engine() = default;
  // A store on new, empty storage; `same` gives another store (as another
  // process or computer would have) on the storage of the last one made.
  virtual std::unique_ptr<MatterStore> fresh() = 0;
  // Tests that need two connections call same() after fresh(); it reaches whatever storage the
  // last fresh() made.
  virtual std::unique_ptr<MatterStore> same() = 0;
  // The firm workspace's store left at another layout version.
  virtual void setVersion(int version) = 0;
  // A store on storage that holds someone else's tables.
  virtual std::unique_ptr<MatterStore> foreign() = 0;
  // The insert of the matter with this id into the firm workspace fails
  // inside its transaction from now on.
  virtual void refuseInsertOf(const std::string& id) = 0;
  // Everything stored, as raw text, to tell whether the storage changed.
  virtual std::string raw() = 0;
};

// Each fresh() gets a numbered subfolder of one temporary base folder, and the destructor removes
// the base with all of them.
class SqliteEngine final : public Engine {
 public:
  SqliteEngine() {
    std::string pattern = (fs::temp_directory_path() / "calvero-contract-XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
  }
  ~SqliteEngine() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  std::unique_ptr<MatterStore> fresh() override {
    // The folder is only named here, not created; foreign() creates it itself because it writes
    // the database file before the store opens it.
    dir_ = base_ / std::to_string(++count_);
    return same();
  }
  std::unique_ptr<MatterStore> same() override { return std::make_unique<SqliteMatterStore>(dir_); }
  // Writes the file's user_version header field, which is where the refusal test expects the
  // SQLite store to find its layout version.
  void setVersion(int version) override { sql("PRAGMA user_version = " + std::to_string(version)); }
  std::unique_ptr<MatterStore> foreign() override {
    auto store = fresh();
    fs::create_directories(dir_);
    sql("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');");
    return store;
  }
  void refuseInsertOf(const std::string& id) override {
    // RAISE(ABORT) fails only the insert of that id, inside the store's own transaction, with the
    // message "refused" that the batch test looks for.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON matters WHEN NEW.id = '" + id +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  // Only the firm workspace's file; a missing file reads as an empty string.
  std::string raw() override {
    std::ifstream in(dir_ / "calvero-firm.sqlite3", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // Opens a connection of its own, as another process would, runs the text (several statements
  // allowed) and closes it. A failed open ends only this helper, since ASSERT_EQ returns from it,
  // and the test goes on with the failure recorded.
  void sql(const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "calvero-firm.sqlite3").c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << " in " << text;
    sqlite3_free(message);
    sqlite3_close(db);
  }

  fs::path base_;
  // The folder of the last fresh() store; same(), sql and raw all use it.
  fs::path dir_;
  int count_ = 0;
};

class PostgresEngine final : public Engine {
 public:
  // A new schema on the test server for each fresh(), and every store is addressed into it, so
  // tests never see each other's tables.
  std::unique_ptr<MatterStore> fresh() override {
    schema_ = pgtest::freshSchema("contract");
    return same();
  }
  std::unique_ptr<MatterStore> same() override {
    return std::make_unique<PostgresMatterStore>(pgtest::inSchema(pgtest::serverAddress(), schema_));
  }
  void setVersion(int version) override {
    // The PostgreSQL store keeps its layout version in calvero_store; the update sets every row.
    sql("UPDATE calvero_store SET version = " + std::to_string(version));
  }
  std::unique_ptr<MatterStore> foreign() override {
    auto store = fresh();
    sql("CREATE TABLE notes (body text); INSERT INTO notes VALUES ('keep me');");
    return store;
  }
  void refuseInsertOf(const std::string& id) override {
    // A plpgsql trigger function that raises only for this id, aborting the insert and with it the
    // store's transaction.
    sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.id = '" + id + "' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$;"
        " CREATE TRIGGER refuse BEFORE INSERT ON matters FOR EACH ROW EXECUTE FUNCTION refuse();");
  }
  std::string raw() override {
    const std::string tables = pgtest::queryValue(
        address(), "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = '" +
                       schema_ + "'");
    std::string out = tables;
    for (const char* query : {"SELECT string_agg(version::text, ',') FROM calvero_store",
                              "SELECT string_agg(id || seq || record, ',' ORDER BY id) FROM matters",
                              "SELECT string_agg(key || value, ',' ORDER BY key) FROM meta",
                              "SELECT string_agg(body, ',') FROM notes"}) {
      // The table a query reads is its last word: for "... FROM meta", rfind(' ') lands just
      // before "meta".
      const std::string_view table = std::string_view(query).substr(std::string_view(query).rfind(' ') + 1);
      // Wrapping both sides in commas matches whole table names only. A query on a table that does
      // not exist, such as notes in a normal store, is skipped rather than failing.
      if (("," + tables + ",").find("," + std::string(table) + ",") != std::string::npos) {
        out += "|" + pgtest::queryValue(address(), query);
      }
    }
    return out;
  }

 private:
  std::string address() const { return pgtest::inSchema(pgtest::serverAddress(), schema_); }
  void sql(const std::string& text) { pgtest::runSql(address(), text); }

  // The schema of the last fresh() store; same(), sql and raw use it.
  std::string schema_;
};

// Every field a summary reads is filled. Party and timeline ids are built from the matter id, and
// every matter gets the same number, so tests that check numbers set no themselves.
Matter makeMatter(const std::string& id, const std::string& created_at,
                  const std::string& title = "Ortega — slip and fall, Doral") {
  Matter m;
  m.id = id;
  m.firmId = "firm";
  m.no = "CV-2026-0001";
  m.title = title;
  m.createdAt = created_at;
  m.updatedAt = created_at;
  m.status = "new";
  m.area = "personal-injury";
  m.summary = "Maribel Ortega slipped on a wet floor.";
  m.summaryParts = {{"Maribel Ortega slipped on a wet floor.", {3, 4}}};
  m.facts.clientName = "Maribel Ortega";
  m.facts.clientNameCite = CiteList{2};
  m.facts.state = "FL";
  m.parties = {{id + "-p1", "Maribel Ortega", "client", "person", "(786) 555-0112",
                std::nullopt, std::nullopt, CiteList{2}}};
  m.qualification = {"in", "personal-injury", "Within the firm's practice.", std::nullopt};
  m.conflictCheckedAt = created_at;
  m.nextAction = {"Call the client back.", "2026-06-13", "A new intake."};
  m.timeline = {{id + "-t1", created_at, "status", "Matter opened", std::nullopt, std::nullopt}};
  return m;
}

// A matter that uses most of the record: an intake with unknown fields,
// conflict flags open and resolved, escalations, documents, text of several
// scripts.
Matter richMatter() {
  Matter m = makeMatter("m_vl1_abc", "2026-06-12T13:05:00.000Z");
  Intake intake;
  intake.id = "vl1";
  intake.firmId = "firm";
  intake.source = "voice-line";
  intake.startedAt = "2026-06-12T13:00:00.000Z";
  intake.receivedAt = "2026-06-12T13:04:00.000Z";
  intake.callerNumber = "+17865550112";
  intake.durationSecs = 312.5;
  intake.lines = {{"agent", "Thank you for calling.", 0.0, 1},
                  {"caller", "Hi, I'm Maribel — I fell at the store. 我摔倒了.", 2.25, 2}};
  // Fields beyond the known ones, which must come back unchanged.
  intake.extra = Json{{"carrier", "x"}, {"tags", Json::array({1, "two"})}};
  m.intakes = {intake};
  ConflictFlag open_flag;
  open_flag.id = "pemberlane-grocers";
  open_flag.newParty = "Pemberlane Grocers";
  open_flag.score = 0.92;
  open_flag.adverse = true;
  ConflictFlag resolved = open_flag;
  resolved.id = "curt-hale";
  resolved.resolution = ConflictResolution{"cleared", "Different person.", "Attorney",
                                           "2026-06-13T10:00:00.000Z"};
  // Two unresolved copies of open_flag and one resolved flag, so the summary counts 2 open
  // conflicts; the second escalation's "urgent" level sets urgent.
  m.conflicts = {open_flag, resolved, open_flag};
  m.escalations = {{"soon", "A date is near.", CiteList{5}}, {"urgent", "Serious injury.", std::nullopt}};
  m.documents = {{"d1", "rec.mp3", "audio/mpeg", 1234, "m_vl1_abc/recording/rec.mp3",
                  "2026-06-12T13:05:00.000Z", "recording"}};
  return m;
}

// One blob write as its own transaction; blob is taken by value, so the lambda's reference stays
// valid for the whole call.
Status putBlob(const MatterStore& store, std::string_view ws, std::string_view key, Blob blob) {
  return store.write(ws, [&](StoreTransaction& txn) { return txn.putBlob(key, blob); });
}

// Ids through matterSummaries, compared as a set so order does not matter; a failed read records a
// test failure and yields an empty set.
std::set<std::string> storedIds(const MatterStore& store, std::string_view ws = "firm") {
  std::set<std::string> ids;
  auto all = store.matterSummaries(ws);
  EXPECT_TRUE(all.has_value()) << all.error().message;
  if (all) {
    for (const auto& m : *all) ids.insert(m.id);
  }
  return ids;
}

class StoreContract : public ::testing::TestWithParam<std::string> {
 protected:
  StoreContract() {
    // Any parameter other than "sqlite" runs against PostgreSQL.
    if (GetParam() == "sqlite") {
      engine_ = std::make_unique<SqliteEngine>();
    } else {
      engine_ = std::make_unique<PostgresEngine>();
    }
  }

  std::unique_ptr<Engine> engine_;
};

TEST_P(StoreContract, MatterRoundTripsWholeAndKeepsWorkspacesApart) {
  auto store = engine_->fresh();
  auto empty = store->matters("firm");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_TRUE(empty->empty());

  const Matter matter = richMatter();
  ASSERT_TRUE(store->insertMatters("firm", {matter}).has_value());

  auto all = store->matters("firm");
  ASSERT_TRUE(all.has_value()) << all.error().message;
  ASSERT_EQ(all->size(), 1u);
  // Comparing the JSON of both records covers every field, including the intake's extra fields and
  // the text in several scripts.
  EXPECT_EQ(toJson(all->front()), toJson(matter));
  auto one = store->getMatter("firm", matter.id);
  ASSERT_TRUE(one.has_value() && one->has_value());
  EXPECT_EQ(toJson(**one), toJson(matter));
  // Another connection (another process, another computer) reads the same.
  auto elsewhere = engine_->same()->getMatter("firm", matter.id);
  ASSERT_TRUE(elsewhere.has_value() && elsewhere->has_value());
  EXPECT_EQ(toJson(**elsewhere), toJson(matter));

  auto absent = store->getMatter("firm", "m_none");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  auto sample = store->matters("sample");
  ASSERT_TRUE(sample.has_value());
  EXPECT_TRUE(sample->empty());
  // The sample workspace stays empty although the firm workspace holds a matter.
  EXPECT_TRUE(storedIds(*store, "sample").empty());
}

TEST_P(StoreContract, SummariesComeFromTheRecord) {
  auto store = engine_->fresh();
  // No intake, no conflicts and no escalations: its summary must have no first call, zero open
  // conflicts and no urgency.
  Matter without_intake = makeMatter("seed_CV20250142", "2025-11-04T15:20:00.000Z");
  without_intake.synthetic = true;
  ASSERT_TRUE(store->insertMatters("firm", {richMatter(), without_intake}).has_value());

  auto summaries = store->matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value()) << summaries.error().message;
  ASSERT_EQ(summaries->size(), 2u);
  // The rich matter comes first because its createdAt is later; summaries come newest first.
  const MatterSummary& rich = (*summaries)[0];
  EXPECT_EQ(rich.id, "m_vl1_abc");
  EXPECT_EQ(rich.title, "Ortega — slip and fall, Doral");
  EXPECT_EQ(rich.firstCallAt, "2026-06-12T13:00:00.000Z");
  EXPECT_EQ(rich.openConflicts, 2);
  EXPECT_TRUE(rich.urgent);
  EXPECT_FALSE(rich.synthetic);
  const MatterSummary& seed = (*summaries)[1];
  EXPECT_EQ(seed.firstCallAt, std::nullopt);
  EXPECT_EQ(seed.openConflicts, 0);
  EXPECT_FALSE(seed.urgent);
  EXPECT_TRUE(seed.synthetic);
  EXPECT_EQ(seed.createdAt, "2025-11-04T15:20:00.000Z");
}

TEST_P(StoreContract, ListOrdersCompareBytes) {
  auto store = engine_->fresh();
  // Written out of order; "m_b" and "m_c" were created at the same instant,
  // "m_B" sorts before "m_a" byte by byte (not in a language's order).
  ASSERT_TRUE(store
                  ->insertMatters("firm", {makeMatter("m_c", "2026-06-12T13:05:00.000Z"),
                                           makeMatter("m_a", "2025-01-01T00:00:00.000Z"),
                                           makeMatter("m_d", "2026-09-02T12:30:00.000Z"),
                                           makeMatter("m_b", "2026-06-12T13:05:00.000Z"),
                                           makeMatter("m_B", "2025-01-01T00:00:00.000Z")})
                  .has_value());
  auto all = store->matters("firm");
  ASSERT_TRUE(all.has_value());
  std::vector<std::string> by_key;
  for (const auto& m : *all) by_key.push_back(m.id);
  // Ascending id by bytes: 'B' (0x42) comes before every lowercase letter, so "m_B" leads.
  EXPECT_EQ(by_key, (std::vector<std::string>{"m_B", "m_a", "m_b", "m_c", "m_d"}));

  auto summaries = store->matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value());
  std::vector<std::string> newest_first;
  for (const auto& m : *summaries) newest_first.push_back(m.id);
  // m_d is newest. m_b and m_c share an instant, so they fall back to ascending id. m_B and m_a
  // share the oldest instant, and "m_B" sorts first byte by byte.
  EXPECT_EQ(newest_first, (std::vector<std::string>{"m_d", "m_b", "m_c", "m_B", "m_a"}));
}

TEST_P(StoreContract, ANewMatterNeverReplacesAStoredOne) {
  auto store = engine_->fresh();
  ASSERT_TRUE(store->insertMatters("firm", {makeMatter("m_1", "2026-06-12T13:05:00.000Z")}).has_value());
  // The batch's second matter reuses m_1, so the whole batch fails with kConflict: m_2 is not
  // stored and m_1 keeps its title.
  Status again = store->insertMatters(
      "firm", {makeMatter("m_2", "2026-06-12T13:05:00.000Z"),
               makeMatter("m_1", "2026-06-12T13:05:00.000Z", "Someone else's call")});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, ErrorCode::kConflict) << again.error().message;
  EXPECT_EQ(storedIds(*store), (std::set<std::string>{"m_1"}));
  EXPECT_EQ((*store->getMatter("firm", "m_1"))->title, "Ortega — slip and fall, Doral");
}

TEST_P(StoreContract, AWriteTransactionChangesAStoredMatterWholeOrNotAtAll) {
  auto store = engine_->fresh();
  ASSERT_TRUE(store->insertMatters("firm", {makeMatter("m_1", "2026-06-12T13:05:00.000Z")}).has_value());
  auto before = store->matterHeadsAfter("firm", 0);
  ASSERT_TRUE(before.has_value());
  // The counter value of m_1's last write; heads after it may hold only what this test writes
  // next.
  const int64_t last_row = before->heads.back().first;

  Status changed = store->write("firm", [](StoreTransaction& txn) -> Status {
    auto m = txn.getMatter("m_1");
    if (!m) return m.error();
    (*m)->title = "Ortega — premises liability";
    (*m)->status = "intake-complete";
    if (Status s = txn.updateMatter(**m); !s) return s;
    // Written in the same transaction as the update, so both are committed together.
    return txn.putBlob("m_1/doc/1-a.pdf", {"application/pdf", "%PDF"});
  });
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  auto summaries = store->matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value());
  ASSERT_EQ(summaries->size(), 1u);
  EXPECT_EQ(summaries->front().title, "Ortega — premises liability");
  EXPECT_EQ(summaries->front().status, "intake-complete");
  // A changed matter counts as written since: a reader of the heads sees it.
  auto after = store->matterHeadsAfter("firm", last_row);
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->heads.size(), 1u);
  EXPECT_EQ(after->heads.front().second.title, "Ortega — premises liability");

  // A body that fails after writing leaves nothing of what it wrote.
  Status failed = store->write("firm", [](StoreTransaction& txn) -> Status {
    auto m = txn.getMatter("m_1");
    (*m)->status = "closed";
    if (Status s = txn.updateMatter(**m); !s) return s;
    if (Status s = txn.putBlob("m_1/doc/2-b.pdf", {"application/pdf", "%PDF"}); !s) return s;
    if (Status s = txn.setMeta(kMetaSeeded, true); !s) return s;
    // m_absent was never stored, so updateMatter fails with kNotFound and the body returns it. The
    // status change, the second blob and the meta value written before it are all rolled back.
    return txn.updateMatter(makeMatter("m_absent", "2026-06-12T13:05:00.000Z"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, ErrorCode::kNotFound) << failed.error().message;
  EXPECT_EQ((*store->getMatter("firm", "m_1"))->status, "intake-complete");
  EXPECT_FALSE(store->getBlob("firm", "m_1/doc/2-b.pdf")->has_value());
  EXPECT_TRUE(store->getBlob("firm", "m_1/doc/1-a.pdf")->has_value());
  EXPECT_FALSE(store->getMeta("firm", kMetaSeeded)->has_value());
}

TEST_P(StoreContract, AFailedInsertInsideTheTransactionStoresNoneOfTheBatch) {
  auto store = engine_->fresh();
  ASSERT_TRUE(store->insertMatters("firm", {makeMatter("m_kept", "2026-01-01T00:00:00.000Z")}).has_value());
  engine_->refuseInsertOf("m_3");
  std::vector<Matter> batch;
  // m_1 to m_5, with the trigger refusing m_3. m_1 and m_2 are already inserted inside the
  // transaction when it fails, and must be rolled back with it.
  for (int i = 1; i <= 5; ++i) batch.push_back(makeMatter("m_" + std::to_string(i), "2026-06-12T13:05:00.000Z"));

  Status failed = store->insertMatters("firm", batch);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("refused"), std::string::npos) << failed.error().message;
  EXPECT_EQ(storedIds(*store), (std::set<std::string>{"m_kept"}));

  // A matter that cannot be stored at all stops the batch.
  Status no_id = store->insertMatters("sample", {makeMatter("m_ok", "2026-01-01T00:00:00.000Z"),
                                                 makeMatter("", "2026-01-01T00:00:00.000Z")});
  ASSERT_FALSE(no_id.has_value());
  // The empty id fails with kInvalidArgument although m_ok comes first, and nothing of the batch
  // is stored.
  EXPECT_EQ(no_id.error().code, ErrorCode::kInvalidArgument);
  EXPECT_TRUE(storedIds(*store, "sample").empty());
  // The store goes on working after the failures.
  ASSERT_TRUE(store->insertMatters("firm", {makeMatter("m_after", "2026-01-01T00:00:00.000Z")}).has_value());
  // The trigger still stands but refuses only m_3, so the later insert went through.
  EXPECT_EQ(storedIds(*store), (std::set<std::string>{"m_after", "m_kept"}));
}

TEST_P(StoreContract, MetaValues) {
  auto store = engine_->fresh();
  auto absent = store->getMeta("firm", kMetaLastOpened);
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());

  // intakeLine is an explicit null, which must come back as null rather than vanish.
  const Json firm = {{"id", "firm"}, {"name", "Vale & Ruíz"}, {"intakeLine", nullptr}};
  const struct {
    std::string_view key;
    Json value;
  } cases[] = {
      {kMetaFirm, firm},
      {kMetaSeeded, true},
      {kMetaInboxSince, "2026-06-12T13:05:00.000Z"},
      {kMetaLastOpened, "2026-06-12T13:06:00.123Z"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store->setMeta("sample", c.key, c.value).has_value()) << c.key;
    auto read = store->getMeta("sample", c.key);
    ASSERT_TRUE(read.has_value() && read->has_value()) << c.key;
    EXPECT_EQ(**read, c.value) << c.key;
    EXPECT_EQ((**read).dump(), c.value.dump()) << c.key;  // field order kept
  }
  // Setting a key again replaces its value.
  ASSERT_TRUE(store->setMeta("sample", kMetaLastOpened, "2026-06-13T08:00:00.000Z").has_value());
  EXPECT_EQ(**store->getMeta("sample", kMetaLastOpened), "2026-06-13T08:00:00.000Z");
  EXPECT_FALSE(store->getMeta("firm", kMetaSeeded)->has_value());  // workspaces are apart

  // Differs from kMetaLastOpened only in case: keys are matched exactly.
  Status unknown_key = store->setMeta("firm", "lastopened", "x");
  ASSERT_FALSE(unknown_key.has_value());
  EXPECT_EQ(unknown_key.error().code, ErrorCode::kInvalidArgument);
}

TEST_P(StoreContract, OnlyTheTwoWorkspacesExist) {
  auto store = engine_->fresh();
  // An empty name, an unknown one, a path-like one, another case and one with a slash: each
  // operation tried refuses every one of them.
  for (std::string_view name : {"", "other", "../firm", "Firm", "firm/x"}) {
    auto result = store->matters(name);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().code, ErrorCode::kInvalidArgument) << name;
    EXPECT_FALSE(store->changeCounter(name).has_value()) << name;
    EXPECT_FALSE(store->holdInbox(name).has_value()) << name;
    EXPECT_FALSE(store->setMeta(name, kMetaSeeded, true).has_value()) << name;
  }
}

TEST_P(StoreContract, Blobs) {
  auto store = engine_->fresh();
  const std::string key = "m_vl1_abc/doc/1781262300000-police report.pdf";
  auto absent = store->getBlob("firm", key);
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());

  // 15 bytes with a NUL and 0xff inside; the (pointer, length) constructor keeps the NUL where a
  // C-string constructor would stop at it.
  std::string bytes("%PDF\0\xff\x01 binary\n", 15);
  bytes += std::string(300000, '\x7f');  // larger than a page
  ASSERT_TRUE(putBlob(*store, "firm", key, {"application/pdf", bytes}).has_value());
  auto read = store->getBlob("firm", key);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->type, "application/pdf");
  EXPECT_EQ((*read)->bytes, bytes);

  // Writing the same key again replaces type and bytes; an empty blob is still present, not
  // absent.
  ASSERT_TRUE(putBlob(*store, "firm", key, {"text/plain", ""}).has_value());
  read = store->getBlob("firm", key);
  ASSERT_TRUE(read.has_value() && read->has_value());  // an empty file is still there
  EXPECT_EQ((*read)->type, "text/plain");
  EXPECT_EQ((*read)->bytes, "");
  EXPECT_FALSE(store->getBlob("sample", key)->has_value());
  // An empty key is refused.
  EXPECT_EQ(putBlob(*store, "firm", "", {"text/plain", "x"}).error().code, ErrorCode::kInvalidArgument);
}

// A recording is read a part at a time into an export: the parts are the
// file, in order; a missing file hands nothing on; the reader's failure
// ends the reading.
TEST_P(StoreContract, BlobsAreReadInParts) {
  auto store = engine_->fresh();
  // (3 << 20) + 4321 = 3150049 bytes, an odd count above 3 MiB. An engine reading pieces of any
  // power-of-two size above 1 therefore ends on a shorter piece.
  std::string bytes((3 << 20) + 4321, '\0');
  // Bytes that vary along the file, so a piece that is lost, repeated or out of order changes the
  // result.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  ASSERT_TRUE(putBlob(*store, "firm", "m_1/rec", {"audio/wav", bytes}).has_value());
  ASSERT_TRUE(putBlob(*store, "firm", "m_1/empty", {"text/plain", ""}).has_value());

  std::string read;
  size_t parts = 0;
  const BlobParts gather = [&](std::span<const uint8_t> part) -> Status {
    read.append(reinterpret_cast<const char*>(part.data()), part.size());
    ++parts;
    return Ok{};
  };
  auto found = store->readBlobParts("firm", "m_1/rec", gather);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_TRUE(*found);
  // EXPECT_TRUE on the comparison reports a mismatch without printing both multi-megabyte strings.
  EXPECT_TRUE(read == bytes);
  EXPECT_GE(parts, 1u);

  read.clear();
  parts = 0;
  // An empty blob exists, so the call returns true while nothing is appended.
  EXPECT_TRUE(*store->readBlobParts("firm", "m_1/empty", gather));
  EXPECT_EQ(read, "");
  // An absent key, and a firm key asked for in the sample workspace, both give false and hand
  // nothing on.
  EXPECT_FALSE(*store->readBlobParts("firm", "m_1/gone", gather));
  EXPECT_FALSE(*store->readBlobParts("sample", "m_1/rec", gather));
  EXPECT_EQ(read, "");

  auto refused = store->readBlobParts("firm", "m_1/rec", [](std::span<const uint8_t>) -> Status {
    return makeError(ErrorCode::kUnavailable, "disk full");
  });
  ASSERT_FALSE(refused.has_value());
  // The callback's error comes back as it was, with its message unchanged.
  EXPECT_EQ(refused.error().message, "disk full");
}

TEST_P(StoreContract, AReaderListsIdsAndKeysInByteOrderInOneView) {
  auto store = engine_->fresh();
  ASSERT_TRUE(store
                  ->write("firm",
                          [](StoreTransaction& txn) -> Status {
                            // Inserted in the order b, a, C, each matter with a blob under its id.
                            for (const char* id : {"m_b", "m_a", "m_C"}) {
                              if (Status s = txn.insertMatters({makeMatter(id, "2026-01-01T00:00:00.000Z")}); !s)
                                return s;
                              if (Status s = txn.putBlob(std::string(id) + "/doc/x", {"text/plain", id}); !s) return s;
                            }
                            return Ok{};
                          })
                  .has_value());
  std::vector<std::string> ids, keys;
  Status read = store->read("firm", [&](StoreReader& reader) -> Status {
    auto i = reader.matterIds();
    if (!i) return i.error();
    ids = *i;
    // A write by another connection after the view was taken is not in it.
    if (Status s = engine_->same()->insertMatters("firm", {makeMatter("m_0", "2026-01-01T00:00:00.000Z")}); !s)
      return s;
    auto k = reader.blobKeys();
    if (!k) return k.error();
    keys = *k;
    // Another connection committed a matter after the first matterIds call without waiting for
    // this reader, yet the view still gives the old list.
    auto again = reader.matterIds();
    if (!again) return again.error();
    EXPECT_EQ(*again, ids);
    return Ok{};
  });
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(ids, (std::vector<std::string>{"m_C", "m_a", "m_b"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"m_C/doc/x", "m_a/doc/x", "m_b/doc/x"}));
  // Outside the view, the matter written meanwhile is there.
  EXPECT_EQ(storedIds(*store).count("m_0"), 1u);
}

TEST_P(StoreContract, TheChangeCounterMovesWithEveryMatterWritten) {
  auto store = engine_->fresh();
  auto start = store->changeCounter("firm");
  ASSERT_TRUE(start.has_value()) << start.error().message;
  EXPECT_EQ(*start, 0);

  ASSERT_TRUE(store->insertMatters("firm", {makeMatter("m_1", "2026-01-01T00:00:00.000Z")}).has_value());
  const int64_t one = *store->changeCounter("firm");
  EXPECT_GT(one, *start);
  ASSERT_TRUE(store->setMeta("firm", kMetaLastOpened, "2026-01-02T00:00:00.000Z").has_value());
  EXPECT_EQ(*store->changeCounter("firm"), one);  // opening the workspace is no change
  EXPECT_EQ(*store->changeCounter("sample"), 0);   // nor is a change elsewhere

  ASSERT_TRUE(store
                  ->write("firm",
                          [](StoreTransaction& txn) -> Status {
                            auto m = txn.getMatter("m_1");
                            (*m)->status = "closed";
                            return txn.updateMatter(**m);
                          })
                  .has_value());
  const int64_t two = *store->changeCounter("firm");
  EXPECT_GT(two, one);
  // Seen from another connection, and what was written since.
  EXPECT_EQ(*engine_->same()->changeCounter("firm"), two);
  // Only m_1 was written after one, with counter value two; count is the number of matters in the
  // workspace, 1.
  auto since = store->matterHeadsAfter("firm", one);
  ASSERT_TRUE(since.has_value());
  ASSERT_EQ(since->heads.size(), 1u);
  EXPECT_EQ(since->heads.front().first, two);
  EXPECT_EQ(since->count, 1);
  // Nothing was written after the current value.
  EXPECT_TRUE(store->matterHeadsAfter("firm", two)->heads.empty());
}

// Writers on several connections at once, each numbering its matter after
// the ones it reads in its transaction: no two get the same number and none
// is lost, as for calls added on several computers at the same moment.
TEST_P(StoreContract, WritersTakeTurns) {
  auto first = engine_->fresh();
  constexpr int kWriters = 4;
  constexpr int kEach = 10;
  std::vector<std::unique_ptr<MatterStore>> stores;
  // Four stores on the same storage, one per thread, as four computers would have.
  for (int w = 0; w < kWriters; ++w) stores.push_back(engine_->same());
  std::atomic<int> waiting{kWriters};
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Each thread counts itself in and spins until all four have, so their transactions start
      // together and contend.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      // A writer stops after its first error; each thread writes only its own slot of errors, so
      // no string is shared between threads.
      for (int i = 0; i < kEach && errors[w].empty(); ++i) {
        Status s = stores[w]->write("firm", [&](StoreTransaction& txn) -> Status {
          // headsAfter(0) reads every matter's head, and its count tells how many the workspace
          // holds at this point of the transaction.
          auto heads = txn.headsAfter(0);
          if (!heads) return heads.error();
          Matter m = makeMatter("m_" + std::to_string(w) + "_" + std::to_string(i), "2026-01-01T00:00:00.000Z");
          // Numbered from the count read in the same transaction. Because each transaction
          // excludes the other writers, the forty transactions read 0 to 39 and number 1 to 40.
          // Any overlap would repeat a number and make the set below smaller than forty.
          m.no = std::to_string(heads->count + 1);
          return txn.insertMatters({m});
        });
        if (!s) errors[w] = s.error().message;
      }
    });
  }
  // Joined before reading, so every writer's transactions have ended.
  for (auto& t : writers) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto summaries = first->matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value());
  std::set<std::string> numbers;
  for (const auto& m : *summaries) numbers.insert(m.no);
  EXPECT_EQ(summaries->size(), size_t{kWriters * kEach});
  EXPECT_EQ(numbers.size(), size_t{kWriters * kEach});
}

TEST_P(StoreContract, OneInboxPullAtATime) {
  auto store = engine_->fresh();
  auto other = engine_->same();
  auto held = store->holdInbox("firm");
  ASSERT_TRUE(held.has_value()) << held.error().message;
  ASSERT_NE(*held, nullptr);
  auto refused = other->holdInbox("firm");
  ASSERT_TRUE(refused.has_value()) << refused.error().message;
  // A hold taken elsewhere is a success with nullptr, not an error.
  EXPECT_EQ(*refused, nullptr);
  auto sample = other->holdInbox("sample");  // another workspace's inbox is free
  ASSERT_TRUE(sample.has_value());
  EXPECT_NE(*sample, nullptr);
  // Writers are not kept out by a pull.
  EXPECT_TRUE(other->insertMatters("firm", {makeMatter("m_1", "2026-01-01T00:00:00.000Z")}).has_value());
  // Destroying the hold releases it.
  held->reset();
  auto now = other->holdInbox("firm");
  ASSERT_TRUE(now.has_value());
  EXPECT_NE(*now, nullptr);
}

TEST_P(StoreContract, ANewerStoreIsRefusedAndLeftAlone) {
  auto store = engine_->fresh();
  ASSERT_TRUE(store->insertMatters("firm", {makeMatter("m_1", "2026-01-01T00:00:00.000Z")}).has_value());
  // One above what this build reads: 4 while kStoreVersion is 3.
  const int newer = kStoreVersion + 1;
  engine_->setVersion(newer);
  // Taken after the version change and before the new store opens, so any write made while
  // refusing shows in the comparison at the end.
  const std::string before = engine_->raw();

  auto fresh = engine_->same();  // as a Calvero started after the upgrade elsewhere
  auto read = fresh->matters("firm");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ErrorCode::kDataLoss);
  const std::string says = "newer version of Calvero (store version " + std::to_string(newer) +
                           "; this version reads version " + std::to_string(kStoreVersion) + ")";
  EXPECT_NE(read.error().message.find(says), std::string::npos)
      << read.error().message;
  EXPECT_NE(read.error().message.find("it was left as it is"), std::string::npos) << read.error().message;
  // Writes are refused too, not only reads.
  EXPECT_FALSE(fresh->insertMatters("firm", {makeMatter("m_2", "2026-01-01T00:00:00.000Z")}).has_value());
  EXPECT_FALSE(fresh->setMeta("firm", kMetaSeeded, true).has_value());
  EXPECT_EQ(engine_->raw(), before);
}

TEST_P(StoreContract, ForeignStorageIsRefusedAndLeftAlone) {
  // Storage that already holds a notes table with one row and none of the store's tables.
  auto store = engine_->foreign();
  const std::string before = engine_->raw();
  auto read = store->matters("firm");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ErrorCode::kDataLoss) << read.error().message;
  EXPECT_NE(read.error().message.find("is not a Calvero store"), std::string::npos) << read.error().message;
  EXPECT_FALSE(store->insertMatters("firm", {makeMatter("m_new", "2026-01-01T00:00:00.000Z")}).has_value());
  EXPECT_FALSE(putBlob(*store, "firm", "k", {"text/plain", "x"}).has_value());
  EXPECT_FALSE(store->setMeta("firm", kMetaSeeded, true).has_value());
  // raw is unchanged: the store wrote nothing into the foreign storage.
  EXPECT_EQ(engine_->raw(), before);
}

// Runs every test once per engine; the name generator adds the engine name, sqlite or postgresql,
// to each test's name.
INSTANTIATE_TEST_SUITE_P(Engines, StoreContract, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& engine) { return engine.param; });

}  // namespace
}  // namespace calvero
