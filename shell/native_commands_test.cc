/*
 * Exercises CommandRouter end to end on a real folder tree. Each test gets a fresh temporary root
 * holding a home folder and a sibling folder outside the scope, and a router built from that home
 * with an in-memory credential store, a launcher that only records calls and an application table
 * that echoes its arguments. Tests go through the fixture's call helper and then check the result,
 * what changed on disk and what the recorders saw. A refused call is proved harmless by finding no
 * new file, no launcher entry and no table call.
 */
#include "shell/native_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/store/credentials.h"

namespace calvero::shell {
namespace {

namespace fs = std::filesystem;

// Records each request instead of acting on it and always answers Ok, so a refusal by the router
// shows up as a missing entry here.
class RecordingLauncher final : public Launcher {
 public:
  Status openUrl(std::string_view url, std::optional<std::string_view> with) override {
    opened.emplace_back(url);
    // A program is recorded only when `with` is given, so `programs` can be shorter than `opened`.
    if (with) programs.emplace_back(*with);
    return Ok{};
  }
  Status revealItems(const std::vector<fs::path>& paths) override {
    // Each call's list is kept as one entry, which lets a test compare the lists of two separate
    // calls.
    revealed.push_back(paths);
    return Ok{};
  }
  std::vector<std::string> opened;
  std::vector<std::string> programs;
  std::vector<std::vector<fs::path>> revealed;
};

// Binary mode keeps zero and high bytes intact for exact comparison; a file that cannot be opened
// reads as an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A home folder of its own inside a temporary folder, and beside it a
// folder outside the scope.
class NativeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the root unique per test and per process; removing it
    // first clears anything left by an earlier run that stopped before TearDown.
    root_ = fs::temp_directory_path() / ("calvero-shell-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    fs::create_directories(home_ / "Documents");
    fs::create_directories(outside_);
    const std::string home = home_.string();
    // The lookup answers only HOME, so every user folder is derived from the temporary home and
    // never from the real one.
    auto folders = userFolders([home](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      return std::nullopt;
    });
    // A failed ASSERT here ends the test before the router is built.
    ASSERT_TRUE(folders.has_value());
    launcher_ = std::make_shared<RecordingLauncher>();
    credentials_ = std::make_shared<MemoryCredentialStore>();
    NativeContext context;
    context.scope = FileScope::standard(*folders);
    // The folders are captured by value because the local `folders` is gone once SetUp returns.
    context.deliverables = [folders = *folders] { return deliverablesDir(folders); };
    context.credentials = credentials_;
    context.launcher = launcher_;
    // The table echoes `input.args` as its value and records the name, so app_calls_ shows whether
    // a call ever reached the table.
    context.app = [this](std::string_view command, const CommandInput& input) -> Result<CommandOutput> {
      app_calls_.emplace_back(command);
      return CommandOutput{input.args, std::nullopt, "", ""};
    };
    // Only open_workspace is in the table; any other name without a service prefix is unknown to
    // the router.
    context.app_commands = {"open_workspace"};
    router_ = std::make_unique<CommandRouter>(std::move(context));
  }
  void TearDown() override { fs::remove_all(root_); }

  // The payload defaults to empty and carries the bytes for write_file.
  Result<CommandOutput> call(const char* command, Json args, std::string payload = "") {
    return router_->call(command, CommandInput{std::move(args), std::move(payload)});
  }

  fs::path root_, home_, outside_;
  std::shared_ptr<RecordingLauncher> launcher_;
  std::shared_ptr<MemoryCredentialStore> credentials_;
  std::unique_ptr<CommandRouter> router_;
  std::vector<std::string> app_calls_;
};

TEST_F(NativeCommandsTest, DeliverablesDirCreatesTheFolderOnceAndReturnsItsPath) {
  auto first = call("deliverables_dir", Json::object());
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // The deliverables folder is Documents/Calvero under the home, and the call creates it.
  EXPECT_EQ(first->value, (home_ / "Documents" / "Calvero").string());
  EXPECT_TRUE(fs::is_directory(home_ / "Documents" / "Calvero"));
  // A file placed in the folder must survive the second call, proving the existing folder is
  // neither recreated nor emptied.
  std::ofstream(home_ / "Documents" / "Calvero" / "kept.txt") << "kept";
  auto second = call("deliverables_dir", Json::object());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->value, first->value);
  EXPECT_EQ(readAll(home_ / "Documents" / "Calvero" / "kept.txt"), "kept");
}

TEST_F(NativeCommandsTest, WritesAndCreatesInsideTheScope) {
  const fs::path folder = home_ / "Documents" / "Calvero" / "CV-2026-0001";
  // With recursive set, mkdir creates missing parents and accepts a folder that already exists.
  auto made = call("plugin:fs|mkdir", Json{{"path", folder.string()}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_TRUE(made->value.is_null());
  EXPECT_TRUE(fs::is_directory(folder));
  // An existing folder is no error.
  EXPECT_TRUE(call("plugin:fs|mkdir", Json{{"path", folder.string()}, {"options", {{"recursive", true}}}}));

  const fs::path file = folder / "CV-2026-0001 Slip — matter bundle.zip";
  // The length is given because the literal holds a zero byte that would otherwise end the string
  // early.
  const std::string bytes("PK\x03\x04\0\x01\xff", 7);
  auto written = call("plugin:fs|write_file", Json{{"path", file.string()}}, bytes);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(readAll(file), bytes);
  // Replaced whole, and no temporary file left beside it.
  ASSERT_TRUE(call("plugin:fs|write_file", Json{{"path", "file://" + file.string()}}, "short"));
  EXPECT_EQ(readAll(file), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(NativeCommandsTest, RefusedPathsTouchNothing) {
  // Three links: a folder leading outside, a file link whose target does not exist yet, and the
  // deliverables folder name itself pointing outside.
  fs::create_symlink(outside_, home_ / "Documents" / "escape");
  fs::create_symlink(outside_ / "target.txt", home_ / "Documents" / "link.txt");
  fs::create_symlink(outside_, home_ / "Documents" / "Calvero");
  const std::vector<fs::path> refused = {
      outside_ / "x.txt",                                      // outside every pattern
      home_ / "Documents" / ".." / ".." / "outside" / "x.txt",  // climbing out
      home_ / "Documents" / "escape" / "x.txt",                 // through a folder link
      home_ / "Documents" / "escape" / "new" / "deeper",        // a new folder behind the link
      home_ / "Documents" / "Calvero" / "CV-2026-0001",          // the deliverables folder made a link
      home_.parent_path() / "home2" / "x.txt",                  // a sibling whose name starts alike
      "/etc/calvero.conf",
  };
  // Each path is tried with write_file and with a recursive mkdir, because the latter would
  // otherwise create every missing folder on the way.
  for (const auto& path : refused) {
    auto written = call("plugin:fs|write_file", Json{{"path", path.string()}}, "bytes");
    EXPECT_FALSE(written.has_value()) << path.string();
    auto made = call("plugin:fs|mkdir", Json{{"path", path.string()}, {"options", {{"recursive", true}}}});
    EXPECT_FALSE(made.has_value()) << path.string();
  }
  // Nothing appeared outside, and the sibling whose name merely starts like "home" was never
  // created.
  EXPECT_TRUE(fs::is_empty(outside_));
  EXPECT_FALSE(fs::exists(home_.parent_path() / "home2"));
  // A link to a file that does not exist yet is replaced, never followed.
  ASSERT_TRUE(call("plugin:fs|write_file", Json{{"path", (home_ / "Documents" / "link.txt").string()}}, "x"));
  // After the write the name is a regular file and the link's target outside was never created.
  EXPECT_FALSE(fs::is_symlink(home_ / "Documents" / "link.txt"));
  EXPECT_TRUE(fs::is_empty(outside_));
}

// A link is refused only when it leads out of the scope; this one resolves inside, and the write
// lands in the real folder.
TEST_F(NativeCommandsTest, LinksThatStayInsideAreFine) {
  fs::create_directories(home_ / "Documents" / "real");
  fs::create_symlink(home_ / "Documents" / "real", home_ / "Documents" / "alias");
  ASSERT_TRUE(call("plugin:fs|write_file", Json{{"path", (home_ / "Documents" / "alias" / "a.txt").string()}}, "a"));
  EXPECT_EQ(readAll(home_ / "Documents" / "real" / "a.txt"), "a");
}

// An address that is not a file: URL is refused with this exact message, before any scope check.
TEST_F(NativeCommandsTest, FileCommandsRefuseOtherUrls) {
  auto written = call("plugin:fs|write_file", Json{{"path", "https://example.org/x.zip"}}, "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "Must be a file URL.");
}

TEST_F(NativeCommandsTest, ReportsSystemFailures) {
  // The folder must exist for a write; a non-recursive mkdir of an existing
  // folder fails with the system's text.
  auto written = call("plugin:fs|write_file", Json{{"path", (home_ / "missing" / "x.txt").string()}}, "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().message.find("No such file or directory"), std::string::npos)
      << written.error().message;
  auto made = call("plugin:fs|mkdir", Json{{"path", (home_ / "Documents").string()}});
  ASSERT_FALSE(made.has_value());
  EXPECT_NE(made.error().message.find("File exists"), std::string::npos);
  // With no path argument the call fails at decoding.
  EXPECT_FALSE(call("plugin:fs|mkdir", Json::object()).has_value());  // no path
}

// Only the mailto, tel, http and https schemes reach the launcher; the refused calls leave no
// entry in `opened`.
TEST_F(NativeCommandsTest, OpensOnlyAddressesInTheOpenerScope) {
  EXPECT_TRUE(call("plugin:opener|open_url", Json{{"url", "https://veltrix.example/"}}));
  EXPECT_TRUE(call("plugin:opener|open_url", Json{{"url", "mailto:a@b.example"}, {"with", "mail-client"}}));
  EXPECT_FALSE(call("plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}}));
  EXPECT_FALSE(call("plugin:opener|open_url", Json{{"url", "vbscript:run"}}));
  // A missing url argument is refused.
  EXPECT_FALSE(call("plugin:opener|open_url", Json::object()));
  EXPECT_EQ(launcher_->opened, (std::vector<std::string>{"https://veltrix.example/", "mailto:a@b.example"}));
  EXPECT_EQ(launcher_->programs, (std::vector<std::string>{"mail-client"}));
}

// `paths` may be one string or an array; both forms must reach the launcher as the same list.
TEST_F(NativeCommandsTest, RevealTakesOnePathOrAList) {
  const fs::path file = home_ / "Documents" / "a.zip";
  std::ofstream(file) << "x";
  ASSERT_TRUE(call("plugin:opener|reveal_item_in_dir", Json{{"paths", Json::array({file.string()})}}));
  ASSERT_TRUE(call("plugin:opener|reveal_item_in_dir", Json{{"paths", file.string()}}));
  ASSERT_EQ(launcher_->revealed.size(), 2u);
  EXPECT_EQ(launcher_->revealed[0], launcher_->revealed[1]);
  EXPECT_EQ(launcher_->revealed[0], std::vector<fs::path>{file});
  // This path is refused and never reaches the launcher.
  EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", Json{{"paths", (home_ / "nope.zip").string()}}));
  // A file that exists outside the scope is never named to the file manager.
  const fs::path secret = outside_ / "id_ed25519";
  std::ofstream(secret) << "key";
  EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", Json{{"paths", secret.string()}}));
  // One item outside the scope refuses the whole list, so even the allowed file is not revealed
  // and the count stays at 2.
  EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir",
                    Json{{"paths", Json::array({file.string(), secret.string()})}}));
  EXPECT_EQ(launcher_->revealed.size(), 2u);
}

// Secrets are stored and read by workspace name through the in-memory credential store.
TEST_F(NativeCommandsTest, KeepsTheLineSecretPerWorkspace) {
  ASSERT_TRUE(call("store_line_secret", Json{{"workspace", "firm"}, {"secret", "s3cret"}}));
  auto read = call("read_line_secret", Json{{"workspace", "firm"}});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->value, "s3cret");
  // A workspace with no stored secret reads as null, not as an error.
  EXPECT_TRUE(call("read_line_secret", Json{{"workspace", "sample"}})->value.is_null());
  // An empty secret deletes the entry; deleting twice is no error.
  ASSERT_TRUE(call("store_line_secret", Json{{"workspace", "firm"}, {"secret", ""}}));
  ASSERT_TRUE(call("store_line_secret", Json{{"workspace", "firm"}, {"secret", ""}}));
  EXPECT_TRUE(call("read_line_secret", Json{{"workspace", "firm"}})->value.is_null());
  // This read fails rather than returning null.
  EXPECT_FALSE(call("read_line_secret", Json{{"workspace", "other"}}));
  // With the store marked unavailable a read fails instead of reporting a missing secret.
  credentials_->setAvailable(false);
  EXPECT_FALSE(call("read_line_secret", Json{{"workspace", "firm"}}));
}

// One table command runs; a defined but ungranted service command fails with kInvalidArgument and
// the folder stays; an unknown service command fails with kNotFound.
TEST_F(NativeCommandsTest, RoutesTheTableAndRefusesTheRest) {
  auto opened = call("open_workspace", Json{{"workspace", "sample"}});
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(app_calls_, std::vector<std::string>{"open_workspace"});

  auto removed = call("plugin:fs|remove", Json{{"path", (home_ / "Documents").string()}});
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().code, ErrorCode::kInvalidArgument);
  EXPECT_TRUE(fs::is_directory(home_ / "Documents"));

  auto unknown = call("plugin:shell|execute", Json::object());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code, ErrorCode::kNotFound);
  // Arguments given as an array instead of an object are refused.
  EXPECT_FALSE(call("deliverables_dir", Json::array()));
  // Still one table call: none of the refused calls reached the application table.
  EXPECT_EQ(app_calls_.size(), 1u);
}

}  // namespace
}  // namespace calvero::shell
