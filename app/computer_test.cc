// This computer's settings through the command table, without a server: the
// user's name, and a shared store that is refused or does not answer,
// which must leave everything as it was.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/store/computer_settings.h"
#include "core/store/credentials.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNobodyListens = "postgresql://calvero@127.0.0.1:1/calvero";

class ComputerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "calvero-computer-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    options_.data_dir = dir_;
    options_.credentials = credentials_;
    options_.now_ms = [] { return int64_t{1797170400000}; };
    options_.local_year = [](int64_t) { return 2026; };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The result with its JSON read back into `value`.
  Result<CommandOutput> run(App& app, const std::string& command, Json args = Json::object()) {
    auto out = app.invoke(command, CommandInput{std::move(args), ""});
    if (out) out->value = resultJson(*out);
    return out;
  }
  std::string settingsFile() const {
    std::ifstream in(computerSettingsPath(dir_));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  std::shared_ptr<MemoryCredentialStore> credentials_ = std::make_shared<MemoryCredentialStore>();
  AppOptions options_;
};

TEST_F(ComputerTest, TheNameIsSavedForThisComputer) {
  App app(options_);
  auto first = run(app, "get_computer");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->value["userName"], "Attorney");
  EXPECT_EQ(first->value["storeAddress"], "");
  EXPECT_EQ(first->value["storePasswordKept"], false);
  EXPECT_EQ(first->value["location"], dir_.string());
  EXPECT_FALSE(first->value.contains("storeGivenBy"));

  auto saved = run(app, "save_computer", {{"userName", " Dana Reyes "}});
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(saved->value["userName"], "Dana Reyes");
  EXPECT_EQ(saved->value["storeChanged"], false);
  EXPECT_EQ(run(app, "get_computer")->value["userName"], "Dana Reyes");
  EXPECT_EQ(loadComputerSettings(dir_)->userName, "Dana Reyes");
}

TEST_F(ComputerTest, AStoreThatDoesNotAnswerIsNeitherSavedNorUsed) {
  App app(options_);
  ASSERT_TRUE(run(app, "save_computer", {{"userName", "Dana Reyes"}}).has_value());
  const std::string before = settingsFile();

  const struct {
    const char* name;
    Json args;
    ErrorCode code;
    const char* says;
  } cases[] = {
      {"nothing listens there", {{"storeAddress", kNobodyListens}}, ErrorCode::kUnavailable, "cannot be reached"},
      {"not a store address", {{"storeAddress", "/srv/calvero.sqlite3"}}, ErrorCode::kInvalidArgument,
       "is not a store address"},
      {"a password in the address", {{"storeAddress", "postgresql://ana:s3cret-pw@db.example/calvero"}},
       ErrorCode::kInvalidArgument, "Leave the password out of the address"},
      {"a password for a store that does not answer",
       {{"storeAddress", kNobodyListens}, {"storePassword", "s3cret-pw"}}, ErrorCode::kUnavailable,
       "cannot be reached"},
  };
  for (const auto& c : cases) {
    auto refused = run(app, "save_computer", c.args);
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error().code, c.code) << c.name << ": " << refused.error().message;
    EXPECT_NE(refused.error().message.find(c.says), std::string::npos) << refused.error().message;
    EXPECT_EQ(refused.error().message.find("s3cret-pw"), std::string::npos) << refused.error().message;
    EXPECT_EQ(settingsFile(), before) << c.name;
    EXPECT_FALSE(credentials_->get(kSharedStorePasswordEntry)->has_value()) << c.name;
    EXPECT_EQ(run(app, "get_computer")->value["location"], dir_.string()) << c.name;
  }
  // The workspace on this computer goes on as before.
  EXPECT_TRUE(run(app, "open_workspace", {{"workspace", "firm"}}).has_value());

  auto checked = run(app, "check_store", {{"storeAddress", kNobodyListens}});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().code, ErrorCode::kUnavailable);
  auto own = run(app, "check_store", {{"storeAddress", ""}});
  ASSERT_TRUE(own.has_value()) << own.error().message;
  EXPECT_EQ(own->value["location"], dir_.string());
}

TEST_F(ComputerTest, AStoreGivenForTheRunCannotBeChangedInSettings) {
  options_.store_given_by = "--store";
  App app(options_);
  EXPECT_EQ(run(app, "get_computer")->value["storeGivenBy"], "--store");
  auto refused = run(app, "save_computer", {{"storeAddress", kNobodyListens}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::kConflict);
  EXPECT_NE(refused.error().message.find("started with --store"), std::string::npos) << refused.error().message;
  // The name still can be.
  EXPECT_TRUE(run(app, "save_computer", {{"userName", "Dana Reyes"}}).has_value());
}

TEST_F(ComputerTest, AnAddressThatIsNotOneFailsEveryWorkspaceCommandWithTheReason) {
  options_.store_address = "mysql://db.example/calvero";
  App app(options_);
  for (const char* command : {"open_workspace", "list_matters", "changes", "pull_inbox"}) {
    auto refused = run(app, command, {{"workspace", "firm"}});
    ASSERT_FALSE(refused.has_value()) << command;
    EXPECT_NE(refused.error().message.find("is not a store address"), std::string::npos) << command;
  }
  EXPECT_TRUE(run(app, "get_computer").has_value());
}

TEST_F(ComputerTest, ListingAndChangesCountNoOpening) {
  App app(options_);
  auto listed = run(app, "list_matters", {{"workspace", "firm"}});
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_TRUE(listed->value["matters"].empty());
  EXPECT_EQ(listed->value["changes"], 0);
  auto added = run(app, "add_call",
                   {{"workspace", "firm"},
                    {"transcript", "Agent: Who is calling?\nCaller: My name is Dana Whitfield. I fell at the store.\n"},
                    {"startedAt", "2026-12-11T14:30:00.000Z"},
                    {"anyway", true}});
  ASSERT_TRUE(added.has_value()) << added.error().message;
  const int64_t after_add = run(app, "changes", {{"workspace", "firm"}})->value["changes"];
  EXPECT_GT(after_add, 0);
  listed = run(app, "list_matters", {{"workspace", "firm"}});
  ASSERT_EQ(listed->value["matters"].size(), 1u);
  EXPECT_EQ(listed->value["changes"], after_add);
  // Listing is no opening: the first opening is still to come.
  auto opened = run(app, "open_workspace", {{"workspace", "firm"}});
  EXPECT_TRUE(opened->value["lastOpened"].is_null());
  EXPECT_EQ(opened->value["changes"], after_add);
}

}  // namespace
}  // namespace calvero
