#include "core/store/sqlite_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/records/json.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "calvero-store-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs SQL on a store file directly, as another program might.
void rawSql(const fs::path& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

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
// conflict flags open and resolved, escalations, documents.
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
                  {"caller", "Hi, I'm Maribel — I fell at the store.", 2.25, 2}};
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
  m.conflicts = {open_flag, resolved, open_flag};
  m.escalations = {{"soon", "A date is near.", CiteList{5}}, {"urgent", "Serious injury.", std::nullopt}};
  m.documents = {{"d1", "rec.mp3", "audio/mpeg", 1234, "m_vl1_abc/recording/rec.mp3",
                  "2026-06-12T13:05:00.000Z", "recording"}};
  return m;
}

Status putBlob(const MatterStore& store, std::string_view ws, std::string_view key, Blob blob) {
  return store.write(ws, [&](StoreTransaction& txn) { return txn.putBlob(key, blob); });
}

std::set<std::string> storedIds(const MatterStore& store) {
  std::set<std::string> ids;
  auto all = store.matterSummaries("firm");
  EXPECT_TRUE(all.has_value()) << all.error().message;
  if (all) {
    for (const auto& m : *all) ids.insert(m.id);
  }
  return ids;
}

TEST(MatterStore, MatterRoundTripsWholeAndKeepsWorkspacesApart) {
  TempDir dir;
  SqliteMatterStore store(dir.path() / "data");
  auto empty = store.matters("firm");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "calvero-firm.sqlite3"));
  EXPECT_EQ(fs::status(dir.path() / "data").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(store.storePath("firm")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const Matter matter = richMatter();
  ASSERT_TRUE(store.insertMatters("firm", {matter}).has_value());

  auto all = store.matters("firm");
  ASSERT_TRUE(all.has_value()) << all.error().message;
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(toJson(all->front()), toJson(matter));
  auto one = store.getMatter("firm", matter.id);
  ASSERT_TRUE(one.has_value() && one->has_value());
  EXPECT_EQ(toJson(**one), toJson(matter));

  auto absent = store.getMatter("firm", "m_none");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  auto sample = store.matters("sample");
  ASSERT_TRUE(sample.has_value());
  EXPECT_TRUE(sample->empty());
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "calvero-sample.sqlite3"));
}

TEST(MatterStore, SummariesComeFromTheRecord) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  Matter without_intake = makeMatter("seed_CV20250142", "2025-11-04T15:20:00.000Z");
  without_intake.synthetic = true;
  ASSERT_TRUE(store.insertMatters("firm", {richMatter(), without_intake}).has_value());

  auto summaries = store.matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value()) << summaries.error().message;
  ASSERT_EQ(summaries->size(), 2u);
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

TEST(MatterStore, ListOrders) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  // Written out of order; "m_b" and "m_c" were created at the same instant.
  ASSERT_TRUE(store
                  .insertMatters("firm", {makeMatter("m_c", "2026-06-12T13:05:00.000Z"),
                                       makeMatter("m_a", "2025-01-01T00:00:00.000Z"),
                                       makeMatter("m_d", "2026-09-02T12:30:00.000Z"),
                                       makeMatter("m_b", "2026-06-12T13:05:00.000Z")})
                  .has_value());
  auto all = store.matters("firm");
  ASSERT_TRUE(all.has_value());
  std::vector<std::string> by_key;
  for (const auto& m : *all) by_key.push_back(m.id);
  EXPECT_EQ(by_key, (std::vector<std::string>{"m_a", "m_b", "m_c", "m_d"}));

  auto summaries = store.matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value());
  std::vector<std::string> newest_first;
  for (const auto& m : *summaries) newest_first.push_back(m.id);
  EXPECT_EQ(newest_first, (std::vector<std::string>{"m_d", "m_b", "m_c", "m_a"}));
}

TEST(MatterStore, ANewMatterNeverReplacesAStoredOne) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_1", "2026-06-12T13:05:00.000Z")}).has_value());
  Status again = store.insertMatters(
      "firm", {makeMatter("m_2", "2026-06-12T13:05:00.000Z"),
               makeMatter("m_1", "2026-06-12T13:05:00.000Z", "Someone else's call")});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, ErrorCode::kConflict) << again.error().message;
  EXPECT_EQ(storedIds(store), (std::set<std::string>{"m_1"}));
  EXPECT_EQ((*store.getMatter("firm", "m_1"))->title, "Ortega — slip and fall, Doral");
}

TEST(MatterStore, AWriteTransactionChangesAStoredMatterWholeOrNotAtAll) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_1", "2026-06-12T13:05:00.000Z")}).has_value());
  auto before = store.matterHeadsAfter("firm", 0);
  ASSERT_TRUE(before.has_value());
  const int64_t last_row = before->heads.back().first;

  Status changed = store.write("firm", [](StoreTransaction& txn) -> Status {
    auto m = txn.getMatter("m_1");
    if (!m) return m.error();
    (*m)->title = "Ortega — premises liability";
    (*m)->status = "intake-complete";
    if (Status s = txn.updateMatter(**m); !s) return s;
    return txn.putBlob("m_1/doc/1-a.pdf", {"application/pdf", "%PDF"});
  });
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  auto summaries = store.matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value());
  ASSERT_EQ(summaries->size(), 1u);
  EXPECT_EQ(summaries->front().title, "Ortega — premises liability");
  EXPECT_EQ(summaries->front().status, "intake-complete");
  // A changed matter counts as written since: a reader of the heads sees it.
  auto after = store.matterHeadsAfter("firm", last_row);
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->heads.size(), 1u);
  EXPECT_EQ(after->heads.front().second.title, "Ortega — premises liability");

  // A body that fails after writing leaves nothing of what it wrote.
  Status failed = store.write("firm", [](StoreTransaction& txn) -> Status {
    auto m = txn.getMatter("m_1");
    (*m)->status = "closed";
    if (Status s = txn.updateMatter(**m); !s) return s;
    if (Status s = txn.putBlob("m_1/doc/2-b.pdf", {"application/pdf", "%PDF"}); !s) return s;
    return txn.updateMatter(makeMatter("m_absent", "2026-06-12T13:05:00.000Z"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, ErrorCode::kNotFound) << failed.error().message;
  EXPECT_EQ((*store.getMatter("firm", "m_1"))->status, "intake-complete");
  EXPECT_FALSE(store.getBlob("firm", "m_1/doc/2-b.pdf")->has_value());
  EXPECT_TRUE(store.getBlob("firm", "m_1/doc/1-a.pdf")->has_value());
}

TEST(MatterStore, PutMattersIsAllOrNone) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_kept", "2026-01-01T00:00:00.000Z")}).has_value());
  // The third write of the batch fails inside the transaction.
  rawSql(store.storePath("firm"),
         "CREATE TRIGGER refuse BEFORE INSERT ON matters WHEN NEW.id = 'm_3'"
         " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  std::vector<Matter> batch;
  for (int i = 1; i <= 5; ++i) {
    batch.push_back(makeMatter("m_" + std::to_string(i), "2026-06-12T13:05:00.000Z"));
  }

  Status failed = store.insertMatters("firm", batch);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("refused"), std::string::npos) << failed.error().message;
  EXPECT_EQ(storedIds(store), (std::set<std::string>{"m_kept"}));
  auto kept = store.getMatter("firm", "m_kept");
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  EXPECT_EQ((*kept)->title, "Ortega — slip and fall, Doral");

  // A matter that cannot be stored at all stops the batch before it starts.
  Status no_id = store.insertMatters("sample", {makeMatter("m_ok", "2026-01-01T00:00:00.000Z"),
                                             makeMatter("", "2026-01-01T00:00:00.000Z")});
  ASSERT_FALSE(no_id.has_value());
  EXPECT_EQ(no_id.error().code, ErrorCode::kInvalidArgument);
  auto sample = store.matters("sample");
  ASSERT_TRUE(sample.has_value());
  EXPECT_TRUE(sample->empty());
}

TEST(MatterStore, MetaValues) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  auto absent = store.getMeta("firm", kMetaLastOpened);
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());

  const Json firm = {{"id", "firm"}, {"name", "Your firm"}, {"intakeLine", nullptr}};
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
    ASSERT_TRUE(store.setMeta("sample", c.key, c.value).has_value()) << c.key;
    auto read = store.getMeta("sample", c.key);
    ASSERT_TRUE(read.has_value() && read->has_value()) << c.key;
    EXPECT_EQ(**read, c.value) << c.key;
    EXPECT_EQ((**read).dump(), c.value.dump()) << c.key;  // field order kept
  }
  ASSERT_TRUE(store.setMeta("sample", kMetaLastOpened, "2026-06-13T08:00:00.000Z").has_value());
  EXPECT_EQ(**store.getMeta("sample", kMetaLastOpened), "2026-06-13T08:00:00.000Z");
  EXPECT_FALSE(store.getMeta("firm", kMetaSeeded)->has_value());  // workspaces are apart

  Status unknown_key = store.setMeta("firm", "lastopened", "x");
  ASSERT_FALSE(unknown_key.has_value());
  EXPECT_EQ(unknown_key.error().code, ErrorCode::kInvalidArgument);
}

TEST(MatterStore, OnlyTheTwoWorkspacesExist) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  for (std::string_view name : {"", "other", "../firm", "Firm", "firm/x"}) {
    auto result = store.matters(name);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().code, ErrorCode::kInvalidArgument) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MatterStore, Blobs) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  const std::string key = "m_vl1_abc/doc/1781262300000-police report.pdf";
  auto absent = store.getBlob("firm", key);
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());

  std::string bytes("%PDF\0\xff\x01 binary\n", 15);
  bytes += std::string(300000, '\x7f');  // larger than a page
  ASSERT_TRUE(putBlob(store, "firm", key, {"application/pdf", bytes}).has_value());
  auto read = store.getBlob("firm", key);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->type, "application/pdf");
  EXPECT_EQ((*read)->bytes, bytes);

  ASSERT_TRUE(putBlob(store, "firm", key, {"text/plain", ""}).has_value());
  read = store.getBlob("firm", key);
  ASSERT_TRUE(read.has_value() && read->has_value());  // an empty file is still there
  EXPECT_EQ((*read)->type, "text/plain");
  EXPECT_EQ((*read)->bytes, "");
  EXPECT_FALSE(store.getBlob("sample", key)->has_value());
}

TEST(MatterStore, NewerStoreVersionIsRefusedAndLeftAlone) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_1", "2026-01-01T00:00:00.000Z")}).has_value());
  rawSql(store.storePath("firm"), "PRAGMA user_version = 2");
  const std::string before = readFile(store.storePath("firm"));

  auto read = store.matters("firm");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ErrorCode::kDataLoss);
  EXPECT_NE(read.error().message.find("newer version of Calvero (store version 2"),
            std::string::npos)
      << read.error().message;
  EXPECT_FALSE(store.insertMatters("firm", {makeMatter("m_2", "2026-01-01T00:00:00.000Z")}).has_value());
  EXPECT_FALSE(store.setMeta("firm", kMetaSeeded, true).has_value());
  EXPECT_EQ(readFile(store.storePath("firm")), before);
}

// A store file as it is after a few writes, closed.
std::string storeBytes(const fs::path& dir) {
  SqliteMatterStore store(dir);
  std::vector<Matter> matters;
  for (int i = 0; i < 60; ++i) {
    Matter m = richMatter();
    m.id = "m_" + std::to_string(i);
    matters.push_back(m);
  }
  EXPECT_TRUE(store.insertMatters("firm", matters).has_value());
  EXPECT_TRUE(store.setMeta("firm", kMetaSeeded, true).has_value());
  EXPECT_FALSE(fs::exists(store.storePath("firm").string() + "-wal"));  // checkpointed on close
  return readFile(store.storePath("firm"));
}

std::string foreignDatabase(const fs::path& dir) {
  fs::path path = dir / "foreign.db";
  rawSql(path, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');");
  return readFile(path);
}

TEST(MatterStore, DamagedOrForeignFilesAreRefusedAndLeftByteIdentical) {
  TempDir source;
  const std::string good = storeBytes(source.path());
  ASSERT_GT(good.size(), 16384u);
  std::string zeroed_pages = good;  // the header page kept, every other page zero
  std::fill(zeroed_pages.begin() + 4096, zeroed_pages.end(), '\0');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text file", "These are my notes, not a database.\n"},
      {"truncated store", good.substr(0, good.size() / 2)},
      {"truncated inside the first page", good.substr(0, 1000)},
      {"store with zeroed pages", zeroed_pages},
      {"foreign database", foreignDatabase(source.path())},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SqliteMatterStore store(dir.path());
    writeFile(store.storePath("firm"), c.bytes);

    auto read = store.matters("firm");
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().code, ErrorCode::kDataLoss) << c.name << ": " << read.error().message;
    EXPECT_NE(read.error().message.find("it was left as it is"), std::string::npos)
        << c.name << ": " << read.error().message;
    EXPECT_FALSE(store.insertMatters("firm", {makeMatter("m_new", "2026-01-01T00:00:00.000Z")}).has_value())
        << c.name;
    EXPECT_FALSE(putBlob(store, "firm", "k", {"text/plain", "x"}).has_value()) << c.name;
    EXPECT_FALSE(store.setMeta("firm", kMetaSeeded, true).has_value()) << c.name;
    EXPECT_FALSE(store.getMeta("firm", kMetaSeeded).has_value()) << c.name;
    EXPECT_EQ(readFile(store.storePath("firm")), c.bytes) << c.name;
  }
}

// Waits for a child process; true when it ended normally with status 0.
bool childSucceeded(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MatterStore, TwoProcessesShareAWorkspace) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  ASSERT_TRUE(store.setMeta("firm", kMetaSeeded, true).has_value());
  constexpr int kEach = 60;
  auto writeAll = [&](const std::string& prefix) {
    bool ok = true;
    for (int i = 0; i < kEach; ++i) {
      ok = store.insertMatters("firm", {makeMatter(prefix + std::to_string(i), "2026-01-01T00:00:00.000Z")})
               .has_value() && ok;
      ok = store.matterSummaries("firm").has_value() && ok;
    }
    return ok;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(writeAll("m_child_") ? 0 : 1);
  EXPECT_TRUE(writeAll("m_parent_"));
  EXPECT_TRUE(childSucceeded(child));
  EXPECT_EQ(storedIds(store).size(), 2u * kEach);
}

// Large records, so that one batch is several times the page cache and its
// pages reach the write-ahead log well before the commit does.
std::vector<Matter> largeBatch(int count) {
  std::vector<Matter> batch;
  for (int i = 0; i < count; ++i) {
    Matter m = richMatter();
    m.id = "m_crash_" + std::to_string(i);
    m.summary = std::string(6000, 'a' + static_cast<char>(i % 26));
    batch.push_back(std::move(m));
  }
  return batch;
}

TEST(MatterStore, KilledWriterLeavesAllOrNoneOfABatch) {
  const std::vector<Matter> batch = largeBatch(1000);
  // Kill points: as the log starts to grow, and deep into the batch.
  for (uintmax_t kill_at_log_bytes : {uintmax_t{1}, uintmax_t{4} << 20}) {
    TempDir dir;
    SqliteMatterStore store(dir.path());
    ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_before", "2026-01-01T00:00:00.000Z")}).has_value());
    ASSERT_TRUE(store.setMeta("firm", kMetaSeeded, true).has_value());
    const fs::path wal = store.storePath("firm").string() + "-wal";

    int done_pipe[2];
    ASSERT_EQ(pipe(done_pipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(done_pipe[0]);
      bool ok = store.insertMatters("firm", batch).has_value();
      ssize_t written = write(done_pipe[1], ok ? "1" : "0", 1);
      _exit(written == 1 ? 0 : 1);
    }
    close(done_pipe[1]);
    // Kill the writer once its uncommitted pages are in the log, or when it
    // has ended on its own (then the test says so below).
    for (;;) {
      std::error_code ec;
      uintmax_t size = fs::file_size(wal, ec);
      if (!ec && size >= kill_at_log_bytes) break;
      if (waitpid(child, nullptr, WNOHANG) == child) {
        child = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(child, -1) << "the writer ended before the kill";
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    char done = 0;
    EXPECT_EQ(read(done_pipe[0], &done, 1), 0) << "the batch had returned before the kill";
    close(done_pipe[0]);

    auto ids = storedIds(store);
    size_t from_batch = ids.size() - ids.count("m_before");
    EXPECT_TRUE(from_batch == 0 || from_batch == batch.size())
        << from_batch << " of the batch stored; killed at " << kill_at_log_bytes;
    EXPECT_EQ(ids.count("m_before"), 1u);
    EXPECT_EQ(**store.getMeta("firm", kMetaSeeded), true);
    // The store works on after the crash.
    ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_after", "2026-01-01T00:00:00.000Z")}).has_value());
    EXPECT_EQ(storedIds(store).count("m_after"), 1u);
  }
}

}  // namespace
}  // namespace calvero
