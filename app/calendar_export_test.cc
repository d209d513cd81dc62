// export_calendar and verify_bundle through the command table, and the
// deadlines.ics of a matter bundle, on a temporary data folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.h"
#include "core/records/json.h"
#include "core/store/credentials.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

// Starting point of the test clock. SetUp advances it by one second on each read.
constexpr int64_t kNow = 1797170400000;  // 2026-12-13T14:00:00.000Z

// A call whose incident ("last Tuesday", December 8) gives a negligence deadline.
const char* kCall =
    "Agent: Thank you for calling. Can I have your full name?\n"
    "Caller: My name is Dana Whitfield.\n"
    "Agent: What's the best phone number to reach you?\n"
    "Caller: It's 786-555-0112.\n"
    "Agent: Can you tell me what happened?\n"
    "Caller: I slipped on a wet floor at the Harbor Grocery last Tuesday and hurt my back.\n";

std::string fileText(const fs::path& path) {
  // Opened in binary mode so a delivered file's CRLF line ends come back unchanged.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An iCalendar text with its folded lines joined again.
std::string unfold(const std::string& ics) { return std::regex_replace(ics, std::regex("\r\n[ \t]"), ""); }

// The values of one property in an iCalendar text, unfolded.
std::vector<std::string> values(std::string ics, const std::string& name) {
  // Unfolding first lets a property that was split across lines be matched and compared as one
  // string.
  ics = unfold(ics);
  std::vector<std::string> out;
  // Anchoring at the text's start or after a newline keeps a name from matching inside another
  // property. A ';' after the name allows parameters such as VALUE=DATE. The match stops before
  // the CR.
  const std::regex line("(^|\n)" + name + "[;:][^\r\n]*");
  for (auto it = std::sregex_iterator(ics.begin(), ics.end(), line); it != std::sregex_iterator(); ++it) {
    std::string text = it->str();
    // Every match after the first line carries its leading newline, which is dropped so each entry
    // starts with the property name.
    if (text[0] == '\n') text.erase(0, 1);
    out.push_back(text);
  }
  return out;
}

class CalendarCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder named after the running test keeps tests apart. It is removed first in case an
    // earlier run left it behind.
    dir_ = fs::temp_directory_path() /
           ("calvero-calendar-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    AppOptions options;
    options.data_dir = dir_;
    options.credentials = std::make_shared<MemoryCredentialStore>();
    // Each call returns a time one second after the previous one. This is why two exports get
    // different DTSTAMP values.
    options.now_ms = [this] { return now_ += 1000; };
    // The local year is pinned to 2026 whatever time is passed in, so relative dates in the
    // transcript resolve the same on any day.
    options.local_year = [](int64_t) { return 2026; };
    options.deliverables_dir = dir_ / "out";
    // Revealing a delivered file does nothing in tests.
    options.reveal_file = [](const fs::path&) {};
    app_ = std::make_unique<App>(options);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Result<CommandOutput> invoke(const std::string& command, Json args, std::string payload = "") {
    // Commands run in the firm workspace unless the test names another.
    if (!args.contains("workspace")) args["workspace"] = "firm";
    return app_->invoke(command, CommandInput{args, std::move(payload)});
  }
  Json call(const std::string& command, Json args, std::string payload = "") {
    auto out = invoke(command, std::move(args), std::move(payload));
    // A failed call is reported with its message and yields an empty Json, so the test goes on to
    // its later checks.
    EXPECT_TRUE(out.has_value()) << command << ": " << (out ? "" : out.error().message);
    return out ? resultJson(*out) : Json();
  }
  // The calendar as a download.
  std::string calendar(Json args = Json::object()) {
    // With deliver false, the command returns the file's text as bytes instead of saving it into
    // the deliverables folder.
    args["deliver"] = false;
    auto out = invoke("export_calendar", args);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
    if (!out) return "";
    EXPECT_EQ(out->media_type, "text/calendar");
    return out->bytes.value_or("");
  }
  Json addCall() {
    // Only the matter object from add_call's result is kept.
    return call("add_call", {{"transcript", kCall}, {"startedAt", "2026-12-11T14:30:00.000Z"}})["matter"];
  }

  fs::path dir_;
  int64_t now_ = kNow;
  std::unique_ptr<App> app_;
};

TEST_F(CalendarCommandTest, EveryOpenMattersDeadlinesAsAllDayEvents) {
  const Json matter = addCall();
  // The transcript yields exactly one deadline, and every later check of one UID, one DTSTART and
  // one SUMMARY relies on that.
  ASSERT_EQ(matter["deadlines"].size(), 1u);
  const Json& deadline = matter["deadlines"][0];
  const std::string ics = calendar();
  EXPECT_EQ(ics.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
  // The expected UID is built from the deadline id with each ':' written as %3A, a '.', the matter
  // id and a fixed domain.
  const std::string uid = "UID:" + std::regex_replace(deadline["id"].get<std::string>(), std::regex(":"), "%3A") + "." +
                          matter["id"].get<std::string>() + "@org.veltrix.calvero";
  EXPECT_EQ(values(ics, "UID"), std::vector<std::string>{uid});
  std::string due = deadline["due"];
  // An all-day event's DTSTART is the stored due day with its dashes removed.
  due.erase(std::remove(due.begin(), due.end(), '-'), due.end());
  EXPECT_EQ(values(ics, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:" + due});
  EXPECT_EQ(values(ics, "SUMMARY"),
            std::vector<std::string>{"SUMMARY:Verify: " + deadline["title"].get<std::string>() + " \u2014 " +
                                     matter["no"].get<std::string>() + " Whitfield"});
  // A deadline written for the first time has version 0.
  EXPECT_EQ(values(ics, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:0"});
  EXPECT_NE(unfold(ics).find("Candidate date for the attorney to verify"), std::string::npos);
  EXPECT_NE(unfold(ics).find("Line 6 (Caller): \u201CI slipped on a wet floor"), std::string::npos);

  // Exported again, nothing has changed: the same bytes.
  EXPECT_EQ(calendar(), ics);
}

TEST_F(CalendarCommandTest, DeliveredIntoTheDeliverablesFolderForTheUserAlone) {
  const Json matter = addCall();
  Json all = call("export_calendar", Json::object());
  EXPECT_EQ(all["file"], "Your firm \u2014 deadlines.ics");
  EXPECT_EQ(all["count"], 1);
  EXPECT_EQ(all["cancelled"], 0);
  // The firm-wide file is delivered straight into the deliverables folder, under the firm's name.
  EXPECT_EQ(fs::path(all["path"].get<std::string>()), dir_ / "out" / "Your firm \u2014 deadlines.ics");
  struct stat info {};
  ASSERT_EQ(::stat(all["path"].get<std::string>().c_str(), &info), 0);
  // Only the owner's read and write bits are set.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string no = matter["no"];
  Json one = call("export_calendar", {{"id", matter["id"]}});
  EXPECT_EQ(one["file"], no + " Whitfield \u2014 deadlines.ics");
  // A single matter's file goes into a subfolder named after the matter number.
  EXPECT_EQ(fs::path(one["path"].get<std::string>()), dir_ / "out" / no / (no + " Whitfield \u2014 deadlines.ics"));
  EXPECT_NE(fileText(one["path"].get<std::string>()).find("BEGIN:VEVENT"), std::string::npos);
}

TEST_F(CalendarCommandTest, AClosedMattersDeadlineIsCancelledUnderTheSameUid) {
  const Json matter = addCall();
  const std::string before = calendar();
  call("move_status", {{"id", matter["id"]}, {"status", "closed"}});
  const std::string after = calendar();
  // The deadline of a closed matter stays in the file under its old UID. This lets a calendar that
  // imported the earlier file replace the event there instead of adding a second one.
  EXPECT_EQ(values(after, "UID"), values(before, "UID"));
  EXPECT_EQ(values(after, "STATUS"), std::vector<std::string>{"STATUS:CANCELLED"});
  // Cancelling is a change, so the version rises from 0 to 1. The advancing clock makes the stamp
  // differ too.
  EXPECT_EQ(values(after, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:1"});
  EXPECT_NE(values(after, "DTSTAMP"), values(before, "DTSTAMP"));
  EXPECT_TRUE(values(after, "BEGIN:VALARM").empty());

  // Reopened, it comes back as a newer version still.
  call("move_status", {{"id", matter["id"]}, {"status", "engaged"}});
  const std::string reopened = calendar();
  // Reopening gives the event back its tentative status. The sequence keeps counting up rather
  // than returning to an earlier value.
  EXPECT_EQ(values(reopened, "STATUS"), std::vector<std::string>{"STATUS:TENTATIVE"});
  EXPECT_EQ(values(reopened, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:2"});
}

TEST_F(CalendarCommandTest, AChangedDueDayKeepsTheUidWithTheNextSequence) {
  const Json matter = addCall();
  const std::string before = calendar({{"id", matter["id"]}});
  // A rebuild that moves the deadline: the stored matter changes under the app.
  SqliteMatterStore store(dir_);
  // Matter ids are JSON strings, so the id must be read out as a std::string first.
  auto stored = store.getMatter("firm", matter["id"].get<std::string>());
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  Matter changed = **stored;
  changed.deadlines[0].due = "2029-01-02";
  ASSERT_TRUE(store.write("firm", [&](StoreTransaction& txn) { return txn.updateMatter(changed); }).has_value());

  const std::string after = calendar({{"id", matter["id"]}});
  EXPECT_EQ(values(after, "UID"), values(before, "UID"));
  EXPECT_EQ(values(after, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:20290102"});
  // The UID is kept and only the version moves, from 0 to 1, because the due day changed.
  EXPECT_EQ(values(after, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:1"});

  // Rebuilt without it: cancelled.
  changed.deadlines.clear();
  // Emptying the deadline list makes the earlier event disappear from the matter.
  ASSERT_TRUE(store.write("firm", [&](StoreTransaction& txn) { return txn.updateMatter(changed); }).has_value());
  const std::string gone = calendar();
  EXPECT_EQ(values(gone, "UID"), values(before, "UID"));
  EXPECT_EQ(values(gone, "STATUS"), std::vector<std::string>{"STATUS:CANCELLED"});
  // The firm-wide export still lists the vanished deadline, cancelled, under the same UID at
  // version 2.
  EXPECT_EQ(values(gone, "SEQUENCE"), std::vector<std::string>{"SEQUENCE:2"});
}

TEST_F(CalendarCommandTest, NothingToCalendarIsSaidPlainly) {
  // An empty firm workspace has no open matter with a deadline.
  auto none = invoke("export_calendar", Json::object());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "No open matter has a candidate deadline to add to a calendar.");
  Json opened = call("open_workspace", {{"workspace", "sample"}});
  // The sample workspace's first matter has no candidate deadlines.
  const std::string id = opened["matters"][0]["id"];
  auto empty = invoke("export_calendar", {{"workspace", "sample"}, {"id", id}});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, "This matter has no candidate deadlines to add to a calendar.");
  // Once declined, the message names the status in lower case instead of saying the matter has no
  // deadlines.
  call("move_status", {{"workspace", "sample"}, {"id", id}, {"status", "declined"}});
  auto declined = invoke("export_calendar", {{"workspace", "sample"}, {"id", id}});
  ASSERT_FALSE(declined.has_value());
  EXPECT_EQ(declined.error().message, "This matter is declined: only the deadlines of open matters go into a calendar.");
  // An id that names no matter is not found.
  EXPECT_EQ(invoke("export_calendar", {{"id", "nope"}}).error().code, ErrorCode::kNotFound);
  // An id given as a number is rejected as a bad argument before any lookup.
  EXPECT_EQ(invoke("export_calendar", {{"id", 5}}).error().code, ErrorCode::kInvalidArgument);
}

TEST_F(CalendarCommandTest, AMatterBundleCarriesDeadlinesIcsAndVerifies) {
  const Json matter = addCall();
  auto bundle = invoke("export_matter", {{"id", matter["id"]}, {"deliver", false}});
  ASSERT_TRUE(bundle.has_value());
  // The bundle comes back spooled rather than as in-memory bytes.
  ASSERT_TRUE(bundle->spooled);
  const std::string zip = *bundle->spooled->readAll();
  EXPECT_NE(zip.find("deadlines.ics"), std::string::npos);

  auto checked = app_->invoke("verify_bundle", CommandInput{Json::object(), zip});
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->value["intact"], true);
  // The verdict counts five files, while the entries list six paths: the manifest itself is listed
  // but not counted.
  EXPECT_EQ(checked->value["verdict"], "Intact: all 5 files match the manifest.");
  std::vector<std::string> paths;
  for (const auto& e : checked->value["entries"]) paths.push_back(e["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"matter-file.pdf", "transcript.pdf", "transcript.txt", "matter.json",
                                             "deadlines.ics", "manifest.json"}));

  std::string tampered = zip;
  // Flipping one bit a short way past the first appearance of the file's name changes the archive,
  // so verification must no longer report it intact.
  tampered[tampered.find("deadlines.ics") + 20] ^= 0x20;
  auto caught = app_->invoke("verify_bundle", CommandInput{Json::object(), tampered});
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->value["intact"], false);
  // An empty payload is refused with a plain request for the ZIP file.
  EXPECT_EQ(app_->invoke("verify_bundle", CommandInput{Json::object(), ""}).error().message,
            "Choose the bundle to check: a ZIP file that Calvero exported.");
  // Both commands must be in the command table, so every front door can reach them.
  const auto names = App::commandNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "verify_bundle"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "export_calendar"), names.end());
}

}  // namespace
}  // namespace calvero
