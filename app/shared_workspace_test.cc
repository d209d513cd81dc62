// Several computers in one shared workspace, each an App with a data folder
// of its own on the throw-away PostgreSQL server: one numbering, one
// conflict check across every matter, changes seen everywhere; and Settings
// moving a computer into the shared workspace and back.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/store/computer_settings.h"
#include "core/store/credentials.h"
#include "core/store/pg_test_support.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

const char* kCall =
    "Agent: Thank you for calling. Can I have your full name?\n"
    "Caller: My name is Dana Whitfield.\n"
    "Agent: What's the best phone number to reach you?\n"
    "Caller: It's 786-555-0112.\n"
    "Agent: Can you tell me what happened?\n"
    "Caller: I slipped on a wet floor at the Harbor Grocery last Tuesday and hurt my back.\n";

// One computer: its own data folder and keyring, the shared store's address.
struct Computer {
  fs::path dir;
  std::shared_ptr<MemoryCredentialStore> keyring = std::make_shared<MemoryCredentialStore>();
  std::unique_ptr<App> app;
  int64_t now = 1797170400000;

  explicit Computer(const std::string& address, const fs::path& base, const std::string& name) {
    dir = base / name;
    AppOptions options;
    options.data_dir = dir;
    options.store_address = address;
    options.credentials = keyring;
    options.now_ms = [this] { return now += 1000; };
    options.local_year = [](int64_t) { return 2026; };
    app = std::make_unique<App>(options);
  }

  Json run(const std::string& command, Json args = Json::object()) {
    if (!args.contains("workspace")) args["workspace"] = "firm";
    auto out = app->invoke(command, CommandInput{args, ""});
    EXPECT_TRUE(out.has_value()) << command << ": " << (out ? "" : out.error().message);
    return out ? resultJson(*out) : Json();
  }
  Json addCall() {
    return run("add_call", {{"transcript", kCall}, {"startedAt", "2026-12-11T14:30:00.000Z"}});
  }
};

class SharedWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "calvero-shared-XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    address_ = pgtest::freshStoreAddress("shared");
    ASSERT_FALSE(address_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  fs::path base_;
  std::string address_;
};

TEST_F(SharedWorkspaceTest, OneNumberingAndOneConflictCheckAcrossComputers) {
  Computer reception(address_, base_, "reception");
  Computer paralegal(address_, base_, "paralegal");
  reception.run("open_workspace");
  const int64_t before = paralegal.run("changes")["changes"];

  Json first = reception.addCall();
  EXPECT_EQ(first["matter"]["no"], "CV-2026-0001");
  // The other computer sees the change, and the matter.
  EXPECT_GT(paralegal.run("changes")["changes"].get<int64_t>(), before);
  Json listed = paralegal.run("list_matters");
  ASSERT_EQ(listed["matters"].size(), 1u);
  EXPECT_EQ(listed["matters"][0]["no"], "CV-2026-0001");

  // The same caller again on the other computer: the next number, checked
  // against the first computer's matter.
  Json second = paralegal.addCall();
  EXPECT_EQ(second["matter"]["no"], "CV-2026-0002");
  EXPECT_EQ(second["progress"][3], "Checked every party against 1 matters — 1 flag");
  // And back on the first, whose heads were read before the second call.
  Json third = reception.addCall();
  EXPECT_EQ(third["matter"]["no"], "CV-2026-0003");
  EXPECT_EQ(third["progress"][3], "Checked every party against 2 matters — 2 flags");

  // A change on one computer reaches the other's open matter.
  const std::string id = first["matter"]["id"];
  paralegal.run("move_status", {{"id", id}, {"status", "closed"}});
  EXPECT_EQ(reception.run("get_matter", {{"id", id}})["matter"]["status"], "closed");
  // A third computer lists them all.
  Computer lawyer(address_, base_, "lawyer");
  EXPECT_EQ(lawyer.run("open_workspace")["matters"].size(), 3u);
  // Nothing went to the computers' own folders but their settings.
  EXPECT_FALSE(fs::exists(reception.dir / "calvero-firm.sqlite3"));
}

TEST_F(SharedWorkspaceTest, SettingsMoveAComputerIntoTheSharedWorkspaceAndBack) {
  Computer desk("", base_, "desk");
  desk.addCall();  // on this computer alone
  ASSERT_EQ(desk.run("list_matters")["matters"].size(), 1u);

  // The address without its password, and the password apart.
  const std::string address = addressWithoutPassword(address_);
  const std::string server = pgtest::serverAddress();
  const std::string password = server.substr(server.find(':', 13) + 1, server.find('@') - server.find(':', 13) - 1);
  ::unsetenv("PGPASSWORD");
  ::setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
  Json saved = desk.run("save_computer", {{"storeAddress", address}, {"storePassword", password}});
  EXPECT_EQ(saved["storeChanged"], true);
  EXPECT_EQ(saved["storeAddress"], address);
  EXPECT_EQ(saved["storePasswordKept"], true);
  EXPECT_EQ(saved["location"], address);
  EXPECT_TRUE(desk.run("list_matters")["matters"].empty());  // the shared workspace
  EXPECT_EQ(desk.addCall()["matter"]["no"], "CV-2026-0001");

  // The password is in the keyring, never in the settings file.
  EXPECT_EQ(desk.keyring->get(kSharedStorePasswordEntry)->value_or(""), password);
  std::ifstream in(computerSettingsPath(desk.dir));
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find(password), std::string::npos) << file;
  EXPECT_NE(file.find(address), std::string::npos) << file;

  // The next start finds the store and its password again.
  auto settings = loadComputerSettings(desk.dir);
  ASSERT_TRUE(settings.has_value());
  AppOptions options = desk.app->options();
  options.store_address = settings->storeAddress;
  options.store_password_kept = settings->storePasswordKept;
  App restarted(options);
  auto listed = restarted.invoke("list_matters", CommandInput{{{"workspace", "firm"}}, ""});
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ(resultJson(*listed)["matters"].size(), 1u);

  // Back to this computer's own workspace, which kept its call.
  Json back = desk.run("save_computer", {{"storeAddress", ""}});
  EXPECT_EQ(back["storeChanged"], true);
  EXPECT_EQ(back["location"], desk.dir.string());
  EXPECT_FALSE(desk.keyring->get(kSharedStorePasswordEntry)->has_value());
  EXPECT_EQ(desk.run("list_matters")["matters"].size(), 1u);
}

}  // namespace
}  // namespace calvero
