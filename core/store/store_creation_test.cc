// A workspace store used for the first time by several writers at once:
// whichever creates it, every one of them gets the store, none is told that
// the file is not a Calvero store.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

TEST(StoreCreation, WritersStartingTogetherOnANewWorkspaceAllGetTheStore) {
  std::string pattern = (fs::temp_directory_path() / "calvero-creation-XXXXXX").string();
  const fs::path base = ::mkdtemp(pattern.data());
  // Every operation opens its own connection, as separate processes do; the
  // race is between one opener reading the new file's version and another
  // committing the tables, so it is tried on many new workspaces.
  constexpr int kRounds = 25;
  constexpr int kWriters = 6;
  std::vector<std::string> failures;
  for (int round = 0; round < kRounds && failures.empty(); ++round) {
    const SqliteMatterStore store(base / std::to_string(round));
    std::atomic<int> waiting{kWriters};
    std::vector<std::string> errors(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        Status set = store.setMeta(kFirmWorkspace, kMetaLastOpened, Json("2026-06-12T13:05:00.000Z"));
        if (!set) errors[w] = set.error().message;
      });
    }
    for (auto& t : writers) t.join();
    for (const auto& e : errors) {
      if (!e.empty()) failures.push_back("round " + std::to_string(round) + ": " + e);
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.front();
  std::error_code ec;
  fs::remove_all(base, ec);
}

}  // namespace
}  // namespace calvero
