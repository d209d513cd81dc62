// The SQLite engine of the workspace store beyond the contract that
// matter_store_test.cc checks: its files, damaged files, and writers that
// share a file or are killed midway.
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

TEST(SqliteStore, TheStoreIsTheUsersAloneAndOneFilePerWorkspace) {
  TempDir dir;
  SqliteMatterStore store(dir.path() / "data");
  ASSERT_TRUE(store.insertMatters("firm", {richMatter()}).has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "calvero-firm.sqlite3"));
  EXPECT_EQ(fs::status(dir.path() / "data").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(store.storePath("firm")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(store.matters("sample").has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "calvero-sample.sqlite3"));
}

TEST(SqliteStore, AnUnknownWorkspaceCreatesNoFile) {
  TempDir dir;
  SqliteMatterStore store(dir.path());
  for (std::string_view name : {"", "other", "../firm", "Firm", "firm/x"}) {
    EXPECT_FALSE(store.matters(name).has_value()) << name;
    EXPECT_FALSE(store.holdInbox(name).has_value()) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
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

TEST(SqliteStore, DamagedOrForeignFilesAreRefusedAndLeftByteIdentical) {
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

TEST(SqliteStore, TwoProcessesShareAWorkspace) {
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

TEST(SqliteStore, KilledWriterLeavesAllOrNoneOfABatch) {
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
