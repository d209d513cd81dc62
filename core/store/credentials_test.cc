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
  expectUnavailable(store->set("firm", kSecret));
  auto read = store->get("firm");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ErrorCode::kUnavailable);
}

// Runs inside a private D-Bus session with its own keyring daemon, started by
// the test below; skipped when run on its own.
TEST(SystemCredentialStore, KeyringSessionRoundTrips) {
  if (std::getenv("CALVERO_KEYRING_SESSION") == nullptr) {
    GTEST_SKIP() << "runs only inside the private keyring session of RoundTripsInARealKeyring";
  }
  auto store = makeSystemCredentialStore();
  expectRoundTrips(*store);
  ASSERT_TRUE(store->set("firm", kSecret).has_value());
  // A second connection (as after a restart of Calvero) reads it back.
  EXPECT_EQ(makeSystemCredentialStore()->get("firm")->value_or(""), kSecret);
}

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts a private session bus (dbus-run-session) with a keyring daemon on a
// throw-away keyring, reruns this binary's KeyringSessionRoundTrips inside
// it, and removes the whole process group afterwards so that no daemon is
// left behind.
constexpr int kNoKeyringDaemon = 77;  // the script's exit status for it
constexpr const char* kSessionScript = R"sh(
printf calvero-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null' EXIT
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ]; then exit 77; fi
  sleep 0.1
done
CALVERO_KEYRING_SESSION=1 "$1" --gtest_filter=SystemCredentialStore.KeyringSessionRoundTrips
)sh";

TEST(SystemCredentialStore, RoundTripsInARealKeyring) {
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "dbus-send"}) {
    if (!onPath(program)) {
      GTEST_SKIP() << program << " is not installed, so no Secret Service can be started here";
    }
  }
  std::string pattern = (fs::temp_directory_path() / "calvero-keyring-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path home = pattern;
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", kSessionScript, "sh",
           self.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child);  // either side may win the race; both set the same group

  // Wait without reaping, so that the group's id cannot be reused before the
  // rest of the session (bus and keyring daemon) is killed with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  siginfo_t info{};
  bool ended = false;
  while (!(ended = waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == child) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  std::error_code ec;
  fs::remove_all(home, ec);

  ASSERT_TRUE(ended) << "the keyring session did not finish in time";
  ASSERT_TRUE(WIFEXITED(status)) << "the keyring session was killed";
  if (WEXITSTATUS(status) == kNoKeyringDaemon) {
    GTEST_SKIP() << "gnome-keyring-daemon did not come up on a private session bus here";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the test inside the keyring session failed";
}

}  // namespace
}  // namespace calvero
