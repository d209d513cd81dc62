// The PostgreSQL engine beyond the contract that matter_store_test.cc
// checks: a server that cannot be reached, refuses the password, stops
// and comes back, or loses a client midway; computers that start on a new
// database together. Runs on the throw-away server of scripts/with-postgres,
// which also gives the command that stops and starts it.
#include "core/store/pg_store.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/store/pg_test_support.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

using Clock = std::chrono::steady_clock;

Matter makeMatter(const std::string& id, size_t summary_bytes = 100) {
  Matter m;
  m.id = id;
  m.firmId = "firm";
  m.no = "CV-2026-0001";
  m.title = "Ortega — slip and fall, Doral";
  m.createdAt = "2026-06-12T13:05:00.000Z";
  m.updatedAt = m.createdAt;
  m.status = "new";
  m.area = "personal-injury";
  m.summary = std::string(summary_bytes, 's');
  m.qualification = {"in", "personal-injury", "Within the firm's practice.", std::nullopt};
  m.conflictCheckedAt = m.createdAt;
  m.nextAction = {"Call the client back.", "2026-06-13", "A new intake."};
  return m;
}

// The test server's address with its password replaced (or taken out).
std::string withPassword(const std::string& address, const std::string& password) {
  const std::string shown = addressWithoutPassword(address);
  const size_t at = shown.find('@');
  if (at == std::string::npos || password.empty()) return shown;
  return shown.substr(0, at) + ":" + password + shown.substr(at);
}

// The password of the test server's address.
std::string passwordOf(const std::string& address) {
  const size_t scheme = address.find("://") + 3;
  const size_t colon = address.find(':', scheme);
  const size_t at = address.find('@', scheme);
  return address.substr(colon + 1, at - colon - 1);
}

void expectOneLineWithout(const Error& error, const std::string& secret) {
  EXPECT_EQ(error.message.find('\n'), std::string::npos) << error.message;
  EXPECT_EQ(error.message.find(secret), std::string::npos) << error.message;
}

TEST(PostgresStore, AServerThatCannotBeReachedIsSaidInSecondsInOneLine) {
  const struct {
    const char* name;
    std::string address;
    const char* says;
  } cases[] = {
      {"nothing listens on the port", "postgresql://calvero:hunter2-secret@127.0.0.1:1/calvero",
       "refused the connection"},
      {"no such host", "postgresql://calvero:hunter2-secret@calvero-no-such-host.invalid/calvero", ""},
      {"an address nothing answers at", "postgresql://calvero:hunter2-secret@192.0.2.1:5432/calvero", ""},
  };
  for (const auto& c : cases) {
    PostgresMatterStore store(c.address);
    const auto start = Clock::now();
    auto read = store.matterSummaries("firm");
    const auto took = Clock::now() - start;
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().code, ErrorCode::kUnavailable) << c.name << ": " << read.error().message;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
    expectOneLineWithout(read.error(), "hunter2-secret");
    EXPECT_NE(read.error().message.find("cannot be reached"), std::string::npos) << read.error().message;
    EXPECT_NE(read.error().message.find(c.says), std::string::npos) << read.error().message;
    EXPECT_EQ(store.location(), addressWithoutPassword(c.address));
  }
}

TEST(PostgresStore, TheServersOwnRefusalsAreSaidWithoutThePassword) {
  const std::string server = pgtest::serverAddress();
  const struct {
    const char* name;
    std::string address;
    const char* says;
  } cases[] = {
      {"a wrong password", withPassword(server, "wrong-pass-5150"), "password authentication failed"},
      {"no password at all", withPassword(server, ""), "asks for a password"},
      {"a database that does not exist", server.substr(0, server.rfind('/')) + "/calvero_none", "does not exist"},
  };
  for (const auto& c : cases) {
    // libpq's own fallbacks must not rescue the case.
    ::unsetenv("PGPASSWORD");
    ::setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
    PostgresMatterStore store(c.address);
    auto read = store.changeCounter("firm");
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().code, ErrorCode::kUnavailable) << c.name;
    EXPECT_NE(read.error().message.find(c.says), std::string::npos) << c.name << ": " << read.error().message;
    expectOneLineWithout(read.error(), "wrong-pass-5150");
    expectOneLineWithout(read.error(), passwordOf(server));
  }
}

TEST(PostgresStore, APasswordKeptElsewhereIsUsedWhenTheAddressHasNone) {
  const std::string server = pgtest::freshStoreAddress("password");
  ::unsetenv("PGPASSWORD");
  ::setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
  PostgresMatterStore store(addressWithoutPassword(server), passwordOf(server));
  auto counter = store.changeCounter("firm");
  ASSERT_TRUE(counter.has_value()) << counter.error().message;
  EXPECT_TRUE(store.check().has_value());
  // The one in the address wins over the one kept elsewhere.
  PostgresMatterStore wrong(server, "not-the-password");
  EXPECT_TRUE(wrong.changeCounter("firm").has_value());
}

// Runs the throw-away server's control command ("stop", "start").
void serverControl(const char* action) {
  const char* control = std::getenv("CALVERO_TEST_PG_CTL");
  ASSERT_NE(control, nullptr) << "CALVERO_TEST_PG_CTL is not set: run under scripts/with-postgres";
  const std::string command = std::string("'") + control + "' " + action + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(PostgresStore, AStoppedServerIsSaidQuicklyAndTheStoreWorksWhenItIsBack) {
  const std::string address = pgtest::freshStoreAddress("stopped");
  PostgresMatterStore store(address);
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_1")}).has_value());
  ASSERT_TRUE(store.matterSummaries("firm").has_value());  // a connection waits in the pool

  serverControl("stop");
  const auto start = Clock::now();
  auto down = store.matterSummaries("firm");
  ASSERT_FALSE(down.has_value());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(down.error().code, ErrorCode::kUnavailable) << down.error().message;
  expectOneLineWithout(down.error(), passwordOf(address));
  Status write = store.insertMatters("firm", {makeMatter("m_2")});
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().code, ErrorCode::kUnavailable) << write.error().message;

  serverControl("start");
  auto back = store.matterSummaries("firm");
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->size(), 1u);  // nothing of the failed write
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_2")}).has_value());
}

TEST(PostgresStore, ARestartedServerIsNoFailure) {
  const std::string address = pgtest::freshStoreAddress("restart");
  PostgresMatterStore store(address);
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_1")}).has_value());
  serverControl("restart");
  // The idle connections died with the old server; new ones take their place.
  auto read = store.matterSummaries("firm");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_2")}).has_value());
}

TEST(PostgresStore, AKilledWriterLeavesAllOrNoneAndNoLock) {
  const std::string address = pgtest::freshStoreAddress("killed");
  PostgresMatterStore store(address);
  ASSERT_TRUE(store.insertMatters("firm", {makeMatter("m_before")}).has_value());
  std::vector<Matter> batch;
  for (int i = 0; i < 3000; ++i) batch.push_back(makeMatter("m_batch_" + std::to_string(i), 6000));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PostgresMatterStore own(address);
    _exit(own.insertMatters("firm", batch).has_value() ? 0 : 1);
  }
  // Kill the writer once it is inside its transaction, holding the lock.
  const std::string in_transaction =
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'calvero' AND pid <> pg_backend_pid()"
      " AND xact_start IS NOT NULL AND query LIKE 'INSERT INTO matters%'";
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (pgtest::queryValue(pgtest::serverAddress(), in_transaction) == "0" && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before the kill";

  // The server rolls the transaction back and lets go of its lock: the
  // next writer gets in without waiting it out.
  const auto start = Clock::now();
  Status after = store.insertMatters("firm", {makeMatter("m_after")});
  ASSERT_TRUE(after.has_value()) << after.error().message;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  auto summaries = store.matterSummaries("firm");
  ASSERT_TRUE(summaries.has_value());
  const size_t from_batch = summaries->size() - 2;
  EXPECT_TRUE(from_batch == 0 || from_batch == batch.size()) << from_batch << " of the batch stored";
}

TEST(PostgresStore, ComputersStartingTogetherOnANewDatabaseAllGetTheStore) {
  constexpr int kRounds = 5;
  constexpr int kComputers = 6;
  for (int round = 0; round < kRounds; ++round) {
    const std::string address = pgtest::freshStoreAddress("creation");
    std::atomic<int> waiting{kComputers};
    std::vector<std::string> errors(kComputers);
    std::vector<std::thread> computers;
    for (int c = 0; c < kComputers; ++c) {
      computers.emplace_back([&, c] {
        PostgresMatterStore store(address);
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        Status set = store.setMeta("firm", kMetaLastOpened, Json("2026-06-12T13:05:00.000Z"));
        if (!set) errors[c] = set.error().message;
      });
    }
    for (auto& t : computers) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "") << "round " << round;
  }
}

}  // namespace
}  // namespace calvero
