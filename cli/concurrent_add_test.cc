// Calls added at the same moment by separate `calvero add-call` processes
// on one workspace: every one is kept, the numbers run on without a gap or
// a repeat, and each call is checked against the ones stored before it.
// On this computer's own store, and on the shared store from two computers
// (two data folders) at once, with a third listing them all.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "cli/run_calvero.h"
#include "core/records/records.h"
#include "core/store/pg_test_support.h"

namespace {

namespace fs = std::filesystem;
using calvero::Json;
using calvero::clitest::shellQuoted;
using calvero::clitest::runCalvero;

class ConcurrentAddCall : public ::testing::TestWithParam<std::string> {
 protected:
  ConcurrentAddCall() {
    std::string pattern = (fs::temp_directory_path() / "calvero-concurrent-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    std::ofstream call(dir_ / "call.txt");
    call << "Agent: Thank you for calling. Who am I speaking with?\n"
            "Caller: My name is Maria Gonzalez. I slipped on a wet floor at Pemberlane Grocers.\n"
            "Agent: Were you hurt?\n"
            "Caller: I broke my wrist.\n";
    if (GetParam() == "postgresql") store_ = " --store " + shellQuoted(calvero::pgtest::freshStoreAddress("concurrent"));
  }
  ~ConcurrentAddCall() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The options of one computer: its data folder, and the shared store.
  std::string computer(const std::string& name) const {
    return " --data-dir " + shellQuoted((dir_ / name).string()) + store_;
  }

  fs::path dir_;
  std::string store_;  // " --store URL" on the shared store
};

TEST_P(ConcurrentAddCall, EveryCallIsKeptNumberedOnceAndChecked) {
  // The same caller at the same minute, twenty times, all started at once;
  // on the shared store half of them from each of two computers (on this
  // computer's own, both data folders are the same one).
  constexpr int kCalls = 20;
  const bool shared = !store_.empty();
  std::string script = "failed=0; ";
  for (int i = 0; i < kCalls; ++i) {
    const std::string from = shared ? (i % 2 == 0 ? "reception" : "paralegal") : "reception";
    const std::string add = shellQuoted(CALVERO_EXE) + " add-call " + shellQuoted((dir_ / "call.txt").string()) +
                            " --when 2026-06-12T13:00:00.000Z" + computer(from);
    script += "( " + add + " >/dev/null || echo failed ) & ";
  }
  script += "wait";
  const auto added = calvero::clitest::runShell(std::string(calvero::clitest::kQuietEnv) + " sh -c " + shellQuoted(script));
  EXPECT_EQ(added.out, "");
  EXPECT_EQ(added.err, "");

  const auto listed = runCalvero("matters --json" + computer(shared ? "lawyer" : "reception"));
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Json matters = Json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(matters.is_array()) << listed.out;
  ASSERT_EQ(matters.size(), static_cast<size_t>(kCalls));
  std::map<std::string, int> flags_by_number;
  for (const Json& m : matters) flags_by_number[m["no"]] = m["openConflicts"];
  int k = 0;
  for (const auto& [number, flags] : flags_by_number) {
    ++k;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04d", k);
    EXPECT_EQ(number.substr(number.size() - 4), expected) << number;
    // The same caller in every earlier matter: one flag for each.
    EXPECT_EQ(flags, k - 1) << number;
  }
  EXPECT_EQ(k, kCalls);
}

INSTANTIATE_TEST_SUITE_P(Stores, ConcurrentAddCall, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& store) { return store.param; });

}  // namespace
