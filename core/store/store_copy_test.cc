// Copying a workspace between stores, here between the SQLite files of two
// data folders; the shared store is copied to and from in the command
// line's tests (cli/store_cmd_test.cc).
#include "core/store/store_copy.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/records/json.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, under which the stores' data folders are made; the
// destructor removes it with everything in it.
class StoreCopyTest : public ::testing::Test {
 protected:
  StoreCopyTest() {
    std::string pattern = (fs::temp_directory_path() / "calvero-copy-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer it is given, so pattern has to be a writable
    // string; dir_ is built from the result at once.
    dir_ = ::mkdtemp(pattern.data());
  }
  ~StoreCopyTest() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
  }

  static Matter matter(int i) {
    Matter m;
    // Ids and numbers start at 1000 + i, so matter(180) is m_1180, the id whose insert the
    // failing-copy test refuses.
    m.id = "m_" + std::to_string(1000 + i);
    m.firmId = "firm";
    m.no = "CV-2026-" + std::to_string(1000 + i);
    m.title = "Matter " + std::to_string(i);
    m.createdAt = "2026-06-12T13:05:00.000Z";
    m.status = "new";
    m.area = "personal-injury";
    m.parties = {{m.id + "-p1", "Caller " + std::to_string(i), "client", "person", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt}};
    return m;
  }

  // A workspace of `count` matters, two files and every meta value.
  void fill(const MatterStore& store, int count) {
    std::vector<Matter> matters;
    for (int i = 0; i < count; ++i) matters.push_back(matter(i));
    ASSERT_TRUE(store.insertMatters("firm", matters).has_value());
    ASSERT_TRUE(store
                    .write("firm",
                           [](StoreTransaction& txn) -> Status {
                             // The explicit length 5 keeps the NUL byte inside the string, so a
                             // file with a zero byte in it goes through the copy too.
                             if (Status s = txn.putBlob("m_1000/recording/call.mp3", {"audio/mpeg", std::string("ID3\0\xff", 5)}); !s)
                               return s;
                             if (Status s = txn.putBlob("m_1001/doc/1-a.pdf", {"application/pdf", "%PDF"}); !s) return s;
                             // The intake line here carries only a firm key and no secret, so the
                             // copy's erase finds nothing to remove.
                             if (Status s = txn.setMeta(kMetaFirm, Json{{"id", "firm"}, {"name", "Harbor & Vale"},
                                                                        {"intakeLine", {{"firmKey", "hv"}}}});
                                 !s)
                               return s;
                             if (Status s = txn.setMeta(kMetaInboxSince, "2026-06-12T13:00:00.000Z"); !s) return s;
                             return txn.setMeta(kMetaLastOpened, "2026-06-12T13:01:00.000Z");
                           })
                    .has_value());
  }

  fs::path dir_;
};

TEST_F(StoreCopyTest, EverythingOfTheWorkspaceIsCopiedWithProgressPerHundred) {
  const SqliteMatterStore from(dir_ / "from");
  const SqliteMatterStore to(dir_ / "to");
  fill(from, 250);
  std::vector<std::pair<size_t, size_t>> progress;
  Status copied = copyWorkspace(from, to, "firm", [&](size_t done, size_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(copied.has_value()) << copied.error().message;
  // 250 matters give two full-batch reports and one closing report for the remaining 50, each with
  // the total of 250.
  EXPECT_EQ(progress, (std::vector<std::pair<size_t, size_t>>{{100, 250}, {200, 250}, {250, 250}}));

  auto a = from.matters("firm");
  auto b = to.matters("firm");
  ASSERT_TRUE(a.has_value() && b.has_value());
  ASSERT_EQ(b->size(), 250u);
  // Matters are compared pairwise by index, which relies on both stores returning them in the same
  // order.
  for (size_t i = 0; i < a->size(); ++i) EXPECT_EQ(toJson((*b)[i]), toJson((*a)[i])) << i;
  for (const char* key : {"m_1000/recording/call.mp3", "m_1001/doc/1-a.pdf"}) {
    EXPECT_EQ((*to.getBlob("firm", key))->bytes, (*from.getBlob("firm", key))->bytes) << key;
  }
  for (std::string_view key : kMetaKeys) {
    EXPECT_EQ(*to.getMeta("firm", key), *from.getMeta("firm", key)) << key;
  }
  // The heads a new call is checked against came along.
  EXPECT_EQ(to.matterHeads("firm")->size(), 250u);
  // Only the named workspace is written; another workspace in the target stays empty.
  EXPECT_TRUE(to.matters("sample")->empty());  // one workspace at a time
}

TEST_F(StoreCopyTest, AWorkspaceThatHoldsAnythingIsNotCopiedInto) {
  const SqliteMatterStore from(dir_ / "from");
  const SqliteMatterStore to(dir_ / "to");
  fill(from, 3);
  // One matter already in the target is enough to refuse the copy.
  ASSERT_TRUE(to.insertMatters("firm", {matter(99)}).has_value());
  Status refused = copyWorkspace(from, to, "firm", nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::kConflict);
  EXPECT_EQ(refused.error().message, "The \"firm\" workspace at " + to.location() +
                                         " already holds 1 matter; a workspace is copied only into an empty one, "
                                         "and nothing was copied");
  // The refused target keeps exactly its one matter, with nothing added from the source.
  EXPECT_EQ(to.matters("firm")->size(), 1u);

  // A file alone makes a workspace not empty either; meta values do not.
  const SqliteMatterStore files(dir_ / "files");
  ASSERT_TRUE(files.write("firm", [](StoreTransaction& txn) { return txn.putBlob("k", {"text/plain", "x"}); })
                  .has_value());
  // A target holding one stored file and no matter is refused just as well.
  EXPECT_EQ(copyWorkspace(from, files, "firm", nullptr).error().code, ErrorCode::kConflict);
  const SqliteMatterStore opened(dir_ / "opened");
  ASSERT_TRUE(opened.setMeta("firm", kMetaLastOpened, "2026-01-01T00:00:00.000Z").has_value());
  // A target whose only content is a meta value is copied into without complaint.
  EXPECT_TRUE(copyWorkspace(from, opened, "firm", nullptr).has_value());
}

TEST_F(StoreCopyTest, ACopyThatFailsMidwayLeavesTheTargetEmpty) {
  const SqliteMatterStore from(dir_ / "from");
  const SqliteMatterStore to(dir_ / "to");
  fill(from, 250);
  // Reading the change counter has the store create its file first, so the trigger below is added
  // to the store's own database.
  ASSERT_TRUE(to.changeCounter("firm").has_value());  // the file exists
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(to.storePath("firm").c_str(), &db), SQLITE_OK);
  // m_1180 is the 181st matter, inside the second batch of 100, so the first batch is inserted and
  // reported before the insert aborts.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON matters WHEN NEW.id = 'm_1180'"
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  size_t reported = 0;
  Status failed = copyWorkspace(from, to, "firm", [&](size_t done, size_t) { reported = done; });
  ASSERT_FALSE(failed.has_value());
  // Progress stopped at the first batch: the failing batch was never counted.
  EXPECT_EQ(reported, 100u);  // it got that far
  // Although 100 matters were inserted and reported, nothing remains afterwards: the whole
  // transaction was undone, so the meta values were not written either.
  EXPECT_TRUE(to.matters("firm")->empty());
  EXPECT_FALSE(to.getMeta("firm", kMetaFirm)->has_value());
}

}  // namespace
}  // namespace calvero
