// Calls added at the same moment by separate `calvero add-call` processes
// on one workspace: every one is kept, the numbers run on without a gap or
// a repeat, and each call is checked against the ones stored before it.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/records/records.h"

namespace {

namespace fs = std::filesystem;
using calvero::Json;

std::string runShell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(ConcurrentAddCall, EveryCallIsKeptNumberedOnceAndChecked) {
  std::string pattern = (fs::temp_directory_path() / "calvero-concurrent-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  {
    std::ofstream call(dir / "call.txt");
    call << "Agent: Thank you for calling. Who am I speaking with?\n"
            "Caller: My name is Maria Gonzalez. I slipped on a wet floor at Pemberlane Grocers.\n"
            "Agent: Were you hurt?\n"
            "Caller: I broke my wrist.\n";
  }
  // The same caller at the same minute, twenty times, all started at once.
  constexpr int kCalls = 20;
  const std::string env = "CALVERO_DATA_DIR='" + (dir / "data").string() + "' ";
  const std::string add = env + "'" CALVERO_EXE "' add-call '" + (dir / "call.txt").string() +
                          "' --when 2026-06-12T13:00:00.000Z";
  std::string script = "failed=0; ";
  for (int i = 0; i < kCalls; ++i) script += "( " + add + " >/dev/null || echo failed ) & ";
  script += "wait";
  int status = -1;
  const std::string failures = runShell("sh -c \"" + script + "\" 2>&1", &status);
  EXPECT_EQ(failures, "");

  const std::string listed = runShell(env + "'" CALVERO_EXE "' matters --json", &status);
  ASSERT_EQ(status, 0);
  const Json matters = Json::parse(listed, nullptr, false);
  ASSERT_TRUE(matters.is_array()) << listed;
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
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
