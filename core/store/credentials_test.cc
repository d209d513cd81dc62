#include "core/store/credentials.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace calvero {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnavailable = "The system keyring is not available: ";
constexpr const char* kSecret = "whsec_4f1d9c0a7e";

// The behaviour every CredentialStore shares, run against one that works.
void expectRoundTrips(CredentialStore& store) {
  auto absent = store.get("firm");
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(store.clear("firm").has_value());  // nothing to remove is fine

  ASSERT_TRUE(store.set("firm", kSecret).has_value());
  ASSERT_TRUE(store.set("sample", "other secret").has_value());
  EXPECT_EQ(store.get("firm")->value_or(""), kSecret);
  ASSERT_TRUE(store.set("firm", "replaced").has_value());
  EXPECT_EQ(store.get("firm")->value_or(""), "replaced");
  EXPECT_EQ(store.get("sample")->value_or(""), "other secret");

  ASSERT_TRUE(store.clear("firm").has_value());
  EXPECT_FALSE(store.get("firm")->has_value());
  EXPECT_EQ(store.get("sample")->value_or(""), "other secret");
  ASSERT_TRUE(store.set("sample", "").has_value());  // no secret, no entry
  EXPECT_FALSE(store.get("sample")->has_value());
}

void expectUnavailable(const Status& status) {
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().code, ErrorCode::kUnavailable);
  EXPECT_EQ(status.error().message.rfind(kUnavailable, 0), 0u) << status.error().message;
  EXPECT_EQ(status.error().message.find(kSecret), std::string::npos) << status.error().message;
}

TEST(MemoryCredentialStore, KeepsOneSecretPerWorkspace) {
  MemoryCredentialStore store;
  expectRoundTrips(store);
}

TEST(MemoryCredentialStore, WithoutAKeyringNothingIsSaved) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set("firm", "old").has_value());
  store.setAvailable(false);
  expectUnavailable(store.set("firm", kSecret));
  expectUnavailable(store.clear("firm"));
  EXPECT_FALSE(store.get("firm").has_value());
  store.setAvailable(true);
  EXPECT_EQ(store.get("firm")->value_or(""), "old");
}

TEST(SystemCredentialStore, FailsClearlyWhenNoSecretServiceCanBeReached) {
  // A session bus that does not exist: the call fails at once.
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/calvero-test-bus", 1), 0);
  auto store = makeSystemCredentialStore();
  store->warmUp();  // returns, and leaves the failure to the calls
  expectUnavailable(store->set("firm", kSecret));
  auto read = store->get("firm");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ErrorCode::kUnavailable);
}

// Reruns this test binary's `test` inside the private session keyring that
// scripts/with-session-keyring starts, and fails unless it passes there. The
// whole process group (bus, keyring daemon, test) is removed afterwards, so
// that nothing is left running even when the session hangs.
void runInSessionKeyring(const std::string& test) {
  const std::string script = std::string(CALVERO_SOURCE_DIR) + "/scripts/with-session-keyring";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=" + test;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    execl(script.c_str(), script.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child);  // either side may win the race; both set the same group

  // Wait without reaping, so that the group's id cannot be reused before the
  // rest of the session is killed with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  siginfo_t info{};
  bool ended = false;
  while (!(ended = waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);

  ASSERT_TRUE(ended) << "the keyring session did not finish in time";
  ASSERT_TRUE(WIFEXITED(status)) << "the keyring session was killed";
  ASSERT_EQ(WEXITSTATUS(status), 0) << script << " or the test inside it failed (see its output above)";
}

// The round trip through a real Secret Service. Run on its own, the test
// reruns itself inside a private session keyring; there it does the work.
TEST(SystemCredentialStore, KeyringSessionRoundTrips) {
  if (std::getenv("CALVERO_KEYRING_SESSION") == nullptr) {
    runInSessionKeyring("SystemCredentialStore.KeyringSessionRoundTrips");
    return;
  }
  auto store = makeSystemCredentialStore();
  // The desktop shell warms the keyring up on a worker while the first
  // command may already be calling it from another.
  std::thread warm_up([&store] { store->warmUp(); });
  expectRoundTrips(*store);
  warm_up.join();
  ASSERT_TRUE(store->set("firm", kSecret).has_value());
  // A second connection (as after a restart of Calvero) reads it back.
  EXPECT_EQ(makeSystemCredentialStore()->get("firm")->value_or(""), kSecret);
  // Another data folder on the same computer has entries of its own.
  EXPECT_FALSE(makeSystemCredentialStore("/elsewhere")->get("firm")->has_value());
}

}  // namespace
}  // namespace calvero
