// A shared store that cannot be reached — nothing listens at the address,
// or the server was stopped — fails every subcommand within ten seconds
// with one line on standard error that says so, never with the password;
// when the server is back, the work goes on. Runs on the throw-away server
// of scripts/with-postgres, which it stops and starts again.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/run_calvero.h"
#include "core/records/records.h"
#include "core/store/pg_test_support.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;
using clitest::shellQuoted;
using clitest::runCalvero;

class UnreachableStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "calvero-unreachable-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    std::ofstream(dir_ / "call.txt") << "Agent: Who am I speaking with?\n"
                                        "Caller: My name is Maria Gonzalez. I slipped at Pemberlane Grocers.\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Every subcommand that works in a workspace, run on the store.
  void expectEachFailsQuicklyInOneLine(const std::string& address, const std::string& secret) {
    const std::string store = " --store " + shellQuoted(address) + " --data-dir " + shellQuoted((dir_ / "data").string());
    const std::string call = shellQuoted((dir_ / "call.txt").string());
    const std::string subcommands[] = {
        "open" + store,
        "matters" + store,
        "show CV-2026-0001" + store,
        "add-call " + call + " --anyway" + store,
        "export CV-2026-0001 --out " + shellQuoted((dir_ / "out").string()) + store,
        "export-all --out " + shellQuoted((dir_ / "out").string()) + store,
        "pull" + store,
        "firm show" + store,
        "firm set --name Vale" + store,
        "analyse " + call + " --start 2026-06-12T13:00:00.000Z" + store,
        "store copy --to " + shellQuoted(address) + " --data-dir " + shellQuoted((dir_ / "data").string()),
        "store copy --from " + shellQuoted(address) + " --data-dir " + shellQuoted((dir_ / "empty").string()),
    };
    for (const std::string& words : subcommands) {
      const auto failed = runCalvero(words);
      EXPECT_EQ(failed.status, 1) << words;
      EXPECT_LT(failed.took, std::chrono::seconds(10)) << words;
      EXPECT_EQ(failed.out, "") << words;
      EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << words << ": " << failed.err;
      EXPECT_EQ(failed.err.rfind("calvero: The shared workspace store at ", 0), 0u) << words << ": " << failed.err;
      EXPECT_NE(failed.err.find("cannot be reached"), std::string::npos) << words << ": " << failed.err;
      EXPECT_EQ(failed.err.find(secret), std::string::npos) << words << ": " << failed.err;
    }
  }

  fs::path dir_;
};

TEST_F(UnreachableStore, NothingListeningAtTheAddress) {
  expectEachFailsQuicklyInOneLine("postgresql://calvero:hunter2-secret@127.0.0.1:1/calvero", "hunter2-secret");
}

TEST_F(UnreachableStore, AStoppedServerAndBackAgain) {
  const std::string address = pgtest::freshStoreAddress("unreachable");
  const std::string store = " --store " + shellQuoted(address) + " --data-dir " + shellQuoted((dir_ / "data").string());
  const auto added = runCalvero("add-call " + shellQuoted((dir_ / "call.txt").string()) + " --anyway" + store);
  ASSERT_EQ(added.status, 0) << added.err;
  const char* control = std::getenv("CALVERO_TEST_PG_CTL");
  ASSERT_NE(control, nullptr) << "CALVERO_TEST_PG_CTL is not set: run under scripts/with-postgres";
  ASSERT_EQ(std::system((shellQuoted(control) + " stop >/dev/null 2>&1").c_str()), 0);

  const std::string server = pgtest::serverAddress();
  const std::string password = server.substr(server.find(':', 13) + 1, server.find('@') - server.find(':', 13) - 1);
  expectEachFailsQuicklyInOneLine(address, password);

  ASSERT_EQ(std::system((shellQuoted(control) + " start >/dev/null 2>&1").c_str()), 0);
  const auto shown = runCalvero("show CV-2026-0001" + store);
  EXPECT_EQ(shown.status, 0) << shown.err;
  const auto listed = runCalvero("matters --json" + store);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(Json::parse(listed.out).size(), 1u);  // nothing half-written while it was down
}

}  // namespace
}  // namespace calvero
