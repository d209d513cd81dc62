// calvero store copy, end to end: this computer's workspace into an empty
// shared one and back out into another computer's empty one, whole and
// with a progress line per 100 matters; a workspace that holds anything is
// refused, and a copy that fails midway leaves nothing behind. Runs on the
// throw-away server of scripts/with-postgres.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/run_calvero.h"
#include "core/records/json.h"
#include "core/store/pg_store.h"
#include "core/store/pg_test_support.h"
#include "core/store/sqlite_store.h"
#include "core/store/store_address.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;
using clitest::shellQuoted;
using clitest::runCalvero;

// This is the total in the local workspace: one matter from add-call plus the 249 inserted in
// SetUp. With a progress line every 100, a full copy prints lines at 100, 200 and 250.
constexpr int kMatters = 250;

// Each test gets a new temporary folder and a new shared-store address, so no test sees another
// test's copy.
class StoreCopyCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "calvero-store-copy-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    address_ = pgtest::freshStoreAddress("copy");
    // If no address is given, the shared store cannot be reached and the test stops here.
    ASSERT_FALSE(address_.empty());
    // This computer's workspace: one call added with its recording, and
    // older matters besides.
    std::ofstream(dir_ / "call.txt") << "Agent: Who am I speaking with?\n"
                                        "Caller: My name is Maria Gonzalez. I slipped at Pemberlane Grocers.\n";
    std::ofstream(dir_ / "call.mp3") << std::string("ID3\0\x01\xff recording", 16);
    // The call is added through calvero into the desk folder, so it goes through the program's own
    // path for adding a call and its recording.
    const auto added = runCalvero("add-call " + shellQuoted((dir_ / "call.txt").string()) + " --recording " +
                                  shellQuoted((dir_ / "call.mp3").string()) + " --anyway --data-dir " + desk());
    ASSERT_EQ(added.status, 0) << added.err;
    std::vector<Matter> older;
    // The loop runs from 1 to 249, giving ids m_old_1001 to m_old_1249 and numbers CV-2025-1001 to
    // CV-2025-1249. Starting at 1 keeps the total at kMatters.
    for (int i = 1; i < kMatters; ++i) {
      Matter m;
      m.id = "m_old_" + std::to_string(1000 + i);
      m.firmId = "firm";
      m.no = "CV-2025-" + std::to_string(1000 + i);
      m.title = "Matter " + std::to_string(i);
      m.createdAt = "2025-06-12T13:05:00.000Z";
      m.status = "closed";
      m.area = "family";
      older.push_back(std::move(m));
    }
    // These matters are written straight into the SQLite store under desk, beside the call that
    // add-call added.
    ASSERT_TRUE(SqliteMatterStore(dir_ / "desk").insertMatters("firm", older).has_value());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Both helpers return shell-quoted paths inside the test folder, ready to go into a command
  // line.
  std::string desk() const { return shellQuoted((dir_ / "desk").string()); }
  std::string folder(const std::string& name) const { return shellQuoted((dir_ / name).string()); }

  // Each byte becomes two lowercase digits, high half first, so the byte 10 becomes "0a". Binary
  // blobs can then be held and compared as JSON strings.
  static std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
      out.push_back("0123456789abcdef"[c >> 4]);
      out.push_back("0123456789abcdef"[c & 15]);
    }
    return out;
  }

  // The workspace's matters, meta values and files (in hexadecimal).
  static Json everything(const MatterStore& store) {
    // Gathers matters, each meta key in kMetaKeys that holds a value, and all blobs into one JSON
    // object, so two stores compare with a single ==. Failures use EXPECT because an ASSERT cannot
    // return a value.
    Json out = Json::object();
    auto matters = store.matters("firm");
    EXPECT_TRUE(matters.has_value()) << matters.error().message;
    out["matters"] = Json::array();
    for (const Matter& m : *matters) out["matters"].push_back(toJson(m));
    for (std::string_view key : kMetaKeys) {
      auto value = store.getMeta("firm", key);
      if (value && *value) out["meta"][std::string(key)] = **value;
    }
    Status read = store.read("firm", [&](StoreReader& reader) -> Status {
      auto keys = reader.blobKeys();
      if (!keys) return keys.error();
      for (const std::string& key : *keys) out["blobs"][key] = hex((*reader.getBlob(key))->bytes);
      return Ok{};
    });
    EXPECT_TRUE(read.has_value());
    return out;
  }

  fs::path dir_;
  std::string address_;
};

// Goes from the desk into the shared store, is opened by a second folder there, and comes back out
// into a third, checking at each step that the content is equal and that a full target is refused.
TEST_F(StoreCopyCommand, AWorkspaceGoesInWholeAndComesOutWhole) {
  const Json local = everything(SqliteMatterStore(dir_ / "desk"));
  ASSERT_EQ(local["matters"].size(), size_t{kMatters});
  ASSERT_EQ(local["blobs"].size(), 1u);

  const auto in = runCalvero("store copy --to " + shellQuoted(address_) + " --data-dir " + desk());
  ASSERT_EQ(in.status, 0) << in.err;
  // The expected output is three progress lines and a summary line naming the address without its
  // password.
  EXPECT_EQ(in.out, "Copied 100 of 250 matters\nCopied 200 of 250 matters\nCopied 250 of 250 matters\n"
                    "The firm workspace (250 matters) is now also at " +
                        addressWithoutPassword(address_) + "\n");
  EXPECT_TRUE(everything(PostgresMatterStore(address_)) == local);
  // No password anywhere in what was printed.
  EXPECT_EQ(in.out.find(pgtest::serverAddress().substr(0, pgtest::serverAddress().find('@'))), std::string::npos);

  // Another computer opens it and works in it at once: the next number
  // follows on.
  const auto opened = runCalvero("open --data-dir " + folder("lawyer") + " --store " + shellQuoted(address_));
  ASSERT_EQ(opened.status, 0) << opened.err;
  const auto listed = runCalvero("matters --json --data-dir " + folder("lawyer") + " --store " + shellQuoted(address_));
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(Json::parse(listed.out).size(), size_t{kMatters});

  // A second copy into it is refused, and changes nothing.
  const auto again = runCalvero("store copy --to " + shellQuoted(address_) + " --data-dir " + desk());
  // A second copy into the now-full workspace exits with 1. Standard output stays empty, so no
  // progress line is printed before the refusal.
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "calvero: The \"firm\" workspace at " + addressWithoutPassword(address_) +
                           " already holds 250 matters; a workspace is copied only into an empty one, and nothing "
                           "was copied\n");
  EXPECT_EQ(again.out, "");

  // Out again, into a new computer's empty workspace: a backup.
  const auto out = runCalvero("store copy --from " + shellQuoted(address_) + " --data-dir " + folder("backup"));
  ASSERT_EQ(out.status, 0) << out.err;
  // The backup is compared after removing "lastOpened", because the open from the lawyer folder
  // set that meta value in the shared store and the copy carried it along.
  Json backup = everything(SqliteMatterStore(dir_ / "backup"));
  // The other computer's opening of the workspace came along too.
  EXPECT_TRUE(backup["meta"].contains("lastOpened"));
  backup["meta"].erase("lastOpened");
  EXPECT_TRUE(backup == local);
  // Copying back into desk is refused as well, because it still holds its 250 matters.
  const auto into_full = runCalvero("store copy --from " + shellQuoted(address_) + " --data-dir " + desk());
  EXPECT_EQ(into_full.status, 1);
  EXPECT_NE(into_full.err.find("already holds 250 matters"), std::string::npos) << into_full.err;
}

TEST_F(StoreCopyCommand, ACopyThatFailsMidwayLeavesNothing) {
  // Touching the change counter first makes the store's tables exist, so the trigger below has a
  // matters table to attach to.
  ASSERT_TRUE(PostgresMatterStore(address_).changeCounter("firm").has_value());  // the layout exists
  // The trigger refuses the insert of the matter made with i = 150. The test expects this to fail
  // after one progress line and before the 200 mark.
  pgtest::runSql(address_,
                 "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                 " IF NEW.id = 'm_old_1150' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$;"
                 " CREATE TRIGGER refuse BEFORE INSERT ON matters FOR EACH ROW EXECUTE FUNCTION refuse();");
  const auto failed = runCalvero("store copy --to " + shellQuoted(address_) + " --data-dir " + desk());
  EXPECT_EQ(failed.status, 1);
  // Exactly one progress line is expected on standard output, and one line of error on standard
  // error naming the database's refusal.
  EXPECT_EQ(failed.out, "Copied 100 of 250 matters\n");
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
  EXPECT_NE(failed.err.find("refused"), std::string::npos) << failed.err;
  const PostgresMatterStore shared(address_);
  // Once the copy is rolled back, the shared workspace has neither matters nor firm meta.
  EXPECT_TRUE(shared.matters("firm")->empty());
  EXPECT_FALSE(shared.getMeta("firm", kMetaFirm)->has_value());
}

// Every bad command line is expected to exit with 2 and the given error. For the mysql address,
// the password part is left out of the echoed address.
TEST_F(StoreCopyCommand, TheCommandLineIsChecked) {
  const struct {
    std::string words;
    const char* error;
  } cases[] = {
      {"store copy", "calvero: usage: calvero store copy --to URL | --from URL [--data-dir DIR] [--workspace W]\n"},
      {"store copy --to " + shellQuoted(address_) + " --from " + shellQuoted(address_),
       "calvero: usage: calvero store copy --to URL | --from URL [--data-dir DIR] [--workspace W]\n"},
      {"store move --to " + shellQuoted(address_),
       "calvero: usage: calvero store copy --to URL | --from URL [--data-dir DIR] [--workspace W]\n"},
      {"store copy --to ''", "calvero: --to and --from take the shared store's postgresql:// address\n"},
      {"store copy --from mysql://ana:s3cret@db/calvero",
       "calvero: \"mysql://ana@db/calvero\" is not a store address: a shared workspace's address starts with "
       "postgresql:// (such as postgresql://calvero@db.example/calvero)\n"},
  };
  for (const auto& c : cases) {
    // --data-dir is appended to every case, so the refusal comes from the words themselves and not
    // from a missing folder.
    const auto refused = runCalvero(c.words + " --data-dir " + desk());
    EXPECT_EQ(refused.status, 2) << c.words;
    EXPECT_EQ(refused.err, c.error) << c.words;
  }
}

}  // namespace
}  // namespace calvero
