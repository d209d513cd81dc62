/*
 * Checks that a firm profile's intake line secret lives only in the credential store and the rest
 * of the profile only in the workspace store. Each test gets a SqliteMatterStore in a new
 * temporary folder and its own MemoryCredentialStore. It saves through saveFirm, then reads back
 * through loadFirm, getMeta, credentials_.get or the raw files. setAvailable(false) makes the
 * credential store's calls fail, which drives the paths where no keyring can be reached.
 */
#include "core/store/firm_profile.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/records/json.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

// Searched for byte for byte in the store's files and in error messages, so a hit means the secret
// reached that place.
constexpr const char* kSecret = "whsec_9b7e0c2d5a";

class FirmProfileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern is a mutable string; each test
  // runs in a new, empty folder.
  FirmProfileTest() {
    std::string pattern = (fs::temp_directory_path() / "calvero-firm-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~FirmProfileTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static Firm connectedFirm() {
    Firm firm;
    firm.id = "firm";
    firm.name = "Your firm";
    firm.state = "FL";
    firm.areas = {"personal-injury", "family", "criminal", "immigration"};
    firm.serviceStates = {"FL"};
    firm.timezone = "America/New_York";
    firm.intakeLine = IntakeLineSettings{"fk_live_123", kSecret};
    return firm;
  }

  // Every byte the workspace store keeps on disk.
  std::string storeFiles() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  fs::path dir_;
  MemoryCredentialStore credentials_;
};

// Covers the whole round trip: no profile before the first save; after it, the secret is in the
// keyring but not in the stored JSON or on disk; after loading, the full profile comes back,
// secret included.
TEST_F(FirmProfileTest, SecretGoesToTheKeyringAndComesBack) {
  SqliteMatterStore store(dir_);
  auto none = loadFirm(store, credentials_, "firm");
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_FALSE(none->has_value());

  const Firm firm = connectedFirm();
  ASSERT_TRUE(saveFirm(store, credentials_, "firm", firm).has_value());
  EXPECT_EQ(credentials_.get("firm")->value_or(""), kSecret);
  auto stored = store.getMeta("firm", kMetaFirm);
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ((**stored)["intakeLine"]["firmKey"], "fk_live_123");
  // value with a default reads "" both when the field is absent and when it is stored empty, so
  // either way of leaving the secret out passes.
  EXPECT_EQ((**stored)["intakeLine"].value("secret", ""), "");
  EXPECT_EQ(storeFiles().find(kSecret), std::string::npos);

  auto loaded = loadFirm(store, credentials_, "firm");
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(toJson(**loaded), toJson(firm));
  EXPECT_EQ((*loaded)->intakeLine->secret, kSecret);
  EXPECT_FALSE(loadFirm(store, credentials_, "sample")->has_value());
}

TEST_F(FirmProfileTest, WithoutAKeyringASecretIsNotSavedAnywhere) {
  SqliteMatterStore store(dir_);
  credentials_.setAvailable(false);
  // credentials.set fails, so saveFirm returns before setMeta and the workspace store stays
  // without a profile.
  Status saved = saveFirm(store, credentials_, "firm", connectedFirm());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message.rfind("The system keyring is not available: ", 0), 0u);
  EXPECT_EQ(saved.error().message.find(kSecret), std::string::npos);
  EXPECT_FALSE(store.getMeta("firm", kMetaFirm)->has_value());

  // A profile without an intake line has no secret to keep: it still saves,
  // so a workspace opens on a computer without a keyring.
  Firm plain = connectedFirm();
  // With no intake line the secret is empty, so saveFirm calls credentials.clear; its failure is
  // ignored because no intake line is there to bring an old secret back.
  plain.intakeLine.reset();
  ASSERT_TRUE(saveFirm(store, credentials_, "firm", plain).has_value());
  auto loaded = loadFirm(store, credentials_, "firm");
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_FALSE((*loaded)->intakeLine.has_value());
}

TEST_F(FirmProfileTest, RemovingTheSecretRemovesTheEntry) {
  SqliteMatterStore store(dir_);
  ASSERT_TRUE(saveFirm(store, credentials_, "firm", connectedFirm()).has_value());
  Firm without_secret = connectedFirm();
  // An empty secret with the intake line kept makes saveFirm clear the keyring entry, and the load
  // then has nothing to fill in.
  without_secret.intakeLine->secret.clear();
  ASSERT_TRUE(saveFirm(store, credentials_, "firm", without_secret).has_value());
  EXPECT_FALSE(credentials_.get("firm")->has_value());
  auto loaded = loadFirm(store, credentials_, "firm");
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ((*loaded)->intakeLine->firmKey, "fk_live_123");
  EXPECT_EQ((*loaded)->intakeLine->secret, "");

  // When the old entry cannot be removed, the change is refused rather than
  // letting the old secret come back on the next load.
  ASSERT_TRUE(saveFirm(store, credentials_, "firm", connectedFirm()).has_value());
  credentials_.setAvailable(false);
  // clear fails while the profile still has an intake line, so saveFirm returns the keyring's
  // error before writing the profile.
  EXPECT_FALSE(saveFirm(store, credentials_, "firm", without_secret).has_value());
}

TEST_F(FirmProfileTest, LoadsWithAnEmptySecretWhenTheKeyringIsAway) {
  SqliteMatterStore store(dir_);
  ASSERT_TRUE(saveFirm(store, credentials_, "firm", connectedFirm()).has_value());
  std::optional<Error> keyring;
  ASSERT_TRUE(loadFirm(store, credentials_, "firm", &keyring).has_value());
  EXPECT_FALSE(keyring.has_value());

  credentials_.setAvailable(false);
  auto loaded = loadFirm(store, credentials_, "firm");
  ASSERT_TRUE(loaded.has_value() && loaded->has_value()) << loaded.error().message;
  EXPECT_EQ((*loaded)->intakeLine->firmKey, "fk_live_123");
  EXPECT_EQ((*loaded)->intakeLine->secret, "");

  // Asked for, the keyring's failure is told apart from a missing secret.
  ASSERT_TRUE(loadFirm(store, credentials_, "firm", &keyring).has_value());
  ASSERT_TRUE(keyring.has_value());
  EXPECT_EQ(keyring->code, ErrorCode::kUnavailable);
  EXPECT_EQ(keyring->message.rfind("The system keyring is not available: ", 0), 0u) << keyring->message;

  // A profile without an intake line needs no keyring.
  Firm plain = connectedFirm();
  plain.intakeLine.reset();
  ASSERT_TRUE(saveFirm(store, credentials_, "firm", plain).has_value());
  // keyring still holds the earlier failure here; loadFirm resets it first, and a profile without
  // an intake line never calls credentials.get, so it stays empty.
  ASSERT_TRUE(loadFirm(store, credentials_, "firm", &keyring).has_value());
  EXPECT_FALSE(keyring.has_value());
}

TEST_F(FirmProfileTest, UnreadableProfileIsDataLoss) {
  SqliteMatterStore store(dir_);
  // A meta value that firmFromJson rejects makes loadFirm fail with kDataLoss rather than report
  // that no profile exists.
  ASSERT_TRUE(store.setMeta("firm", kMetaFirm, Json{{"id", 5}}).has_value());
  auto loaded = loadFirm(store, credentials_, "firm");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().code, ErrorCode::kDataLoss);
}

}  // namespace
}  // namespace calvero
