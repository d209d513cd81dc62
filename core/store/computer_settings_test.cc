#include "core/store/computer_settings.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace calvero {
namespace {

namespace fs = std::filesystem;

class ComputerSettingsTest : public ::testing::Test {
 protected:
  ComputerSettingsTest() {
    std::string pattern = (fs::temp_directory_path() / "calvero-settings-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~ComputerSettingsTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string file() const {
    std::ifstream in(computerSettingsPath(dir_ / "data"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void writeFile(const std::string& text) const {
    fs::create_directories(dir_ / "data");
    std::ofstream(computerSettingsPath(dir_ / "data")) << text;
  }

  fs::path dir_;
};

TEST_F(ComputerSettingsTest, AComputerNeverToldUsesItsOwnStoreAndTheDefaultName) {
  auto settings = loadComputerSettings(dir_ / "data");
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  EXPECT_EQ(settings->storeAddress, "");
  EXPECT_FALSE(settings->storePasswordKept);
  EXPECT_EQ(settings->userName, "Attorney");
  EXPECT_FALSE(fs::exists(dir_ / "data"));  // reading writes nothing
}

TEST_F(ComputerSettingsTest, SavedSettingsComeBackAndAreTheUsersAlone) {
  ComputerSettings settings;
  settings.storeAddress = "postgresql://ana@db.example/calvero";
  settings.storePasswordKept = true;
  settings.userName = "  Ana Ruíz  ";
  ASSERT_TRUE(saveComputerSettings(dir_ / "data", settings).has_value());
  EXPECT_EQ(fs::status(computerSettingsPath(dir_ / "data")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto read = loadComputerSettings(dir_ / "data");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->storeAddress, "postgresql://ana@db.example/calvero");
  EXPECT_TRUE(read->storePasswordKept);
  EXPECT_EQ(read->userName, "Ana Ruíz");

  // Back to this computer's own store: no password can be kept for it.
  settings.storeAddress = "";
  ASSERT_TRUE(saveComputerSettings(dir_ / "data", settings).has_value());
  read = loadComputerSettings(dir_ / "data");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->storeAddress, "");
  EXPECT_FALSE(read->storePasswordKept);
}

TEST_F(ComputerSettingsTest, APasswordIsNeverSavedInTheClear) {
  for (const char* address : {"postgresql://ana:s3cret@db.example/calvero",
                              "postgresql://db.example/calvero?user=ana&password=s3cret"}) {
    ComputerSettings settings;
    settings.storeAddress = address;
    Status saved = saveComputerSettings(dir_ / "data", settings);
    ASSERT_FALSE(saved.has_value()) << address;
    EXPECT_EQ(saved.error().code, ErrorCode::kInvalidArgument);
    EXPECT_EQ(saved.error().message.find("s3cret"), std::string::npos) << saved.error().message;
    EXPECT_EQ(file().find("s3cret"), std::string::npos) << address;
  }
  ComputerSettings other;
  other.storeAddress = "mysql://db.example/calvero";
  EXPECT_EQ(saveComputerSettings(dir_ / "data", other).error().code, ErrorCode::kInvalidArgument);
}

TEST_F(ComputerSettingsTest, ASettingsFileThatCannotBeReadIsSaidNotReset) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"not JSON", "storeAddress = postgresql://db/calvero"},
      {"not an object", "[1, 2]"},
      {"an address that is not one", R"({"storeAddress": "mysql://db/calvero"})"},
  };
  for (const auto& c : cases) {
    writeFile(c.text);
    auto read = loadComputerSettings(dir_ / "data");
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().code, ErrorCode::kDataLoss) << c.name;
    EXPECT_NE(read.error().message.find("settings.json cannot be read"), std::string::npos) << read.error().message;
    EXPECT_EQ(file(), c.text) << c.name;
  }
}

TEST(UserName, IsTrimmedBoundedAndNeverBlank) {
  const struct {
    std::string typed;
    std::string kept;
  } cases[] = {
      {"Dana Reyes", "Dana Reyes"},
      {"  Dana Reyes\t", "Dana Reyes"},
      {"", "Attorney"},
      {"   ", "Attorney"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + "é" + "b", std::string(79, 'a') + "é"},  // never inside a character
      {"Ana\xff", "Ana\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizedUserName(c.typed), c.kept) << c.typed;
}

}  // namespace
}  // namespace calvero
