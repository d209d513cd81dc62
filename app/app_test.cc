/*
 * Exercises App::invoke end to end, giving each test a fresh data folder, an in-memory keyring, a
 * clock that moves one second per reading and a fixed local year. The fixture's call helper fills
 * in the "firm" workspace, expects success and returns the JSON result; refused expects failure
 * and returns the error; addCall sends a standard transcript with a padded caller number. Tests
 * cover opening and seeding workspaces, building matters from calls with and without recordings,
 * numbering and conflict checks across processes, status and flag changes, the firm secret when
 * the keyring fails, argument checks, and exports saved to disk or downloaded.
 */
#include "app/app.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <zip.h>

#include "core/intake/word_test_files.h"
#include "core/records/json.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNow = 1797170400000;  // 2026-12-13T14:00:00.000Z, a Sunday

// Six lines in which the caller gives a name, a phone number and an account of what happened; the
// progress texts below count these six lines.
const char* kCall =
    "Agent: Thank you for calling. Can I have your full name?\n"
    "Caller: My name is Dana Whitfield.\n"
    "Agent: What's the best phone number to reach you?\n"
    "Caller: It's 786-555-0112.\n"
    "Agent: Can you tell me what happened?\n"
    "Caller: I slipped on a wet floor at the Harbor Grocery last Tuesday and hurt my back.\n";

// Each test gets its own App; tests that need other options build a replacement from
// app_->options().
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name combines the run's random seed with the test name, so separate tests and
    // runs never share a store.
    dir_ = fs::temp_directory_path() /
           ("calvero-app-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared first in case an earlier run left the folder behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    credentials_ = std::make_shared<MemoryCredentialStore>();
    AppOptions options;
    options.data_dir = dir_;
    options.credentials = credentials_;
    // Pre-increments, so the first reading is kNow plus 1000 and each later one a second further
    // on; ids and times built from the clock therefore differ from call to call.
    options.now_ms = [this] { return now_ += 1000; };
    // Fixed so that matter numbers use one year whatever the machine's zone.
    options.local_year = [](int64_t) { return 2026; };
    app_ = std::make_unique<App>(options);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // On failure it records a test failure and returns null JSON, so the test keeps running.
  Json call(const std::string& command, Json args, std::string payload = "") {
    if (!args.contains("workspace")) args["workspace"] = "firm";
    auto out = app_->invoke(command, CommandInput{args, std::move(payload)});
    EXPECT_TRUE(out.has_value()) << command << ": " << (out ? "" : out.error().message);
    // resultJson reads json_text back when the command wrote its result as text.
    return out ? resultJson(*out) : Json();
  }

  // Returns an empty Error when the command succeeds by mistake, so checks on its code or message
  // then fail as well.
  Error refused(const std::string& command, Json args) {
    if (!args.contains("workspace")) args["workspace"] = "firm";
    auto out = app_->invoke(command, CommandInput{args, ""});
    EXPECT_FALSE(out.has_value()) << command;
    return out ? Error{} : out.error();
  }

  // The caller number carries surrounding spaces, which the first add_call test expects to be
  // trimmed.
  Json addCall(const std::string& transcript = kCall, const std::string& ws = "firm") {
    return call("add_call", {{"workspace", ws},
                             {"transcript", transcript},
                             {"startedAt", "2026-12-11T14:30:00.000Z"},
                             {"callerNumber", "  (786) 555-0112 "}});
  }

  fs::path dir_;
  int64_t now_ = kNow;
  std::shared_ptr<MemoryCredentialStore> credentials_;
  std::unique_ptr<App> app_;
};

// The first opening has no earlier opening, so lastOpened is null and nothing is new. A call added
// afterwards is new at the second opening but not at the third, since each opening moves the mark.
TEST_F(AppTest, FirstOpeningWritesTheDefaultProfileAndMarksNothingNew) {
  Json first = call("open_workspace", Json::object());
  EXPECT_EQ(first["firm"]["name"], "Your firm");
  EXPECT_EQ(first["firm"]["hasSecret"], false);
  EXPECT_TRUE(first["firm"]["intakeLine"].is_null());
  EXPECT_TRUE(first["matters"].empty());
  EXPECT_TRUE(first["lastOpened"].is_null());

  addCall();
  Json second = call("open_workspace", Json::object());
  EXPECT_TRUE(second["lastOpened"].is_string());
  ASSERT_EQ(second["matters"].size(), 1u);
  // The call came in after the first opening, so it is new now.
  EXPECT_EQ(second["newIds"], Json::array({second["matters"][0]["id"]}));
  EXPECT_TRUE(call("open_workspace", Json::object())["newIds"].empty());
}

// Seeding happens once: after a matter is closed, opening again still gives five matters, and the
// closed status survives.
TEST_F(AppTest, SampleWorkspaceIsSeededOnceNewestFirst) {
  Json opened = call("open_workspace", {{"workspace", "sample"}});
  ASSERT_EQ(opened["matters"].size(), 5u);
  EXPECT_EQ(opened["matters"][0]["title"], "Morrow — DUI arrest");
  EXPECT_EQ(opened["firm"]["name"], "Harbor & Vale, PLLC");
  EXPECT_TRUE(opened["newIds"].empty());

  const std::string id = opened["matters"][1]["id"];
  call("move_status", {{"workspace", "sample"}, {"id", id}, {"status", "closed"}});
  Json again = call("open_workspace", {{"workspace", "sample"}});
  EXPECT_EQ(again["matters"].size(), 5u);
  EXPECT_EQ(call("get_matter", {{"workspace", "sample"}, {"id", id}})["matter"]["status"], "closed");
}

TEST_F(AppTest, AddCallBuildsStoresAndAccountsForTheCall) {
  call("open_workspace", Json::object());
  Json added = addCall();
  const Json& matter = added["matter"];
  EXPECT_EQ(matter["no"], "CV-2026-0001");
  EXPECT_EQ(matter["facts"]["clientName"], "Dana Whitfield");
  EXPECT_EQ(matter["intakes"][0]["callerNumber"], "(786) 555-0112");
  EXPECT_EQ(matter["intakes"][0]["source"], "upload");
  EXPECT_EQ(added["progress"][0], "Read 6 transcript lines");
  EXPECT_EQ(added["progress"][3], "Checked every party against 0 matters — no matches");
  EXPECT_EQ(added["progress"][5], "Next action set");
  // The stored matter equals the one that add_call returned.
  EXPECT_EQ(call("get_matter", {{"id", matter["id"]}})["matter"], matter);
}

TEST_F(AppTest, AddCallKeepsTheRecordingAsTheFirstDocument) {
  // 3250000 bytes divided by 1048576 is about 3.099, shown as 3.1 MB. With an empty recordingType,
  // the .m4a name yields audio/mp4.
  const std::string bytes(3250000, '\x7f');
  Json added = call("add_call", {{"workspace", "firm"},
                                 {"transcript", kCall},
                                 {"startedAt", "2026-12-11T14:30:00.000Z"},
                                 {"recordingName", "call.m4a"},
                                 {"recordingType", ""}},
                    bytes);
  const Json& matter = added["matter"];
  EXPECT_EQ(added["progress"][0], "Read 6 transcript lines and kept the recording (3.1 MB)");
  ASSERT_EQ(matter["documents"].size(), 1u);
  const Json& doc = matter["documents"][0];
  EXPECT_EQ(doc["kind"], "recording");
  EXPECT_EQ(doc["type"], "audio/mp4");
  // The intake's recording and the document refer to the same blob key.
  EXPECT_EQ(matter["intakes"][0]["recordingFile"]["blobKey"], doc["blobKey"]);
  // Sent through invoke directly because the result is bytes, which call() would not return.
  auto blob = app_->invoke("get_blob", CommandInput{{{"workspace", "firm"}, {"key", doc["blobKey"]}}, ""});
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->bytes, bytes);
  EXPECT_EQ(blob->media_type, "audio/mp4");
}

// The interface sends the transcript ahead of the recording in the payload,
// so that no text of the call rides in a request header.
TEST_F(AppTest, AddCallReadsTheTranscriptAheadOfTheRecording) {
  // The last line ends in a four-byte UTF-8 character, which must come through the split of the
  // payload intact.
  const std::string transcript = std::string(kCall) + "Caller: They say I'm 50% at fault \xF0\x9F\x98\x9E\n";
  const std::string recording = "ID3\x00\x01 recording";
  // transcriptBytes says how many leading payload bytes are the transcript; the bytes after them
  // are the recording.
  Json added = call("add_call", {{"transcriptBytes", transcript.size()},
                                 {"startedAt", "2026-12-11T14:30:00.000Z"},
                                 {"recordingName", "call.mp3"},
                                 {"recordingType", "audio/mpeg"}},
                    transcript + recording);
  const Json& matter = added["matter"];
  EXPECT_EQ(matter["intakes"][0]["lines"].back()["text"], "They say I'm 50% at fault \xF0\x9F\x98\x9E");
  ASSERT_EQ(matter["documents"].size(), 1u);
  EXPECT_EQ(matter["documents"][0]["size"], recording.size());
  auto blob = app_->invoke("get_blob",
                           CommandInput{{{"workspace", "firm"}, {"key", matter["documents"][0]["blobKey"]}}, ""});
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->bytes, recording);

  // Refused counts: one more than the whole payload, a negative count, and a count sent as a
  // string.
  for (const Json& count : {Json(transcript.size() + recording.size() + 1), Json(-1), Json("12")}) {
    auto refused = app_->invoke("add_call", CommandInput{{{"workspace", "firm"},
                                                          {"transcriptBytes", count},
                                                          {"startedAt", "2026-12-11T14:30:00.000Z"}},
                                                         transcript + recording});
    ASSERT_FALSE(refused.has_value()) << count;
    EXPECT_EQ(refused.error().code, ErrorCode::kInvalidArgument) << count;
  }
}

// The sizes are divided by 1048576: 1310720 is exactly 1.25 and rounds up to 1.3, and 1048575 is
// just under 1 and shows as 1.0.
TEST_F(AppTest, TheRecordingSizeIsShownWithOneDecimalHalvesRoundedUp) {
  struct {
    size_t bytes;
    const char* shown;
  } cases[] = {
      {1310720, "1.3"},  // exactly 1.25 MB
      {262144, "0.3"},   // exactly 0.25 MB
      {2883584, "2.8"},  // exactly 2.75 MB
      {1048575, "1.0"},
      {0, "0.0"},
  };
  for (const auto& c : cases) {
    Json added = call("add_call", {{"transcript", kCall},
                                   {"startedAt", "2026-12-11T14:30:00.000Z"},
                                   {"recordingName", "call.m4a"}},
                      std::string(c.bytes, 'a'));
    EXPECT_EQ(added["progress"][0],
              std::string("Read 6 transcript lines and kept the recording (") + c.shown + " MB)")
        << c.bytes;
  }
}

// Two identical calls, with the same start and the same transcript, still get different ids and
// consecutive numbers.
TEST_F(AppTest, TwoCallsOfTheSameMinuteAndLengthBothSurvive) {
  Json a = addCall();
  Json b = addCall();
  EXPECT_NE(a["matter"]["id"], b["matter"]["id"]);
  EXPECT_EQ(b["matter"]["no"], "CV-2026-0002");
  EXPECT_EQ(call("open_workspace", Json::object())["matters"].size(), 2u);
}

// The second App shares the data folder but not this App's heads cache, so the third call can flag
// the other App's matter only if the refresh reads the rows written since this App's last read.
TEST_F(AppTest, ANewCallIsCheckedAgainstMattersWrittenByAnotherProcess) {
  addCall();  // read by this app, which now keeps the heads
  // Another process on the same workspace (the command line, say).
  App other(app_->options());
  ASSERT_TRUE(other.invoke("add_call", CommandInput{{{"workspace", "firm"},
                                                     {"transcript", kCall},
                                                     {"startedAt", "2026-12-12T14:30:00.000Z"}},
                                                    ""})
                  .has_value());
  Json third = addCall();
  std::set<std::string> flagged;
  // Conflict flags name matters by number; both earlier calls have the same caller, so both are
  // flagged.
  for (const auto& flag : third["matter"]["conflicts"]) flagged.insert(flag["matterNo"].get<std::string>());
  EXPECT_EQ(flagged, (std::set<std::string>{"CV-2026-0001", "CV-2026-0002"}));
  EXPECT_EQ(third["matter"]["no"], "CV-2026-0003");
}

// A one-line transcript fails with the text the dialog shows; a start time that cannot be read is
// a plain invalid-argument error.
TEST_F(AppTest, TooShortTranscriptIsRefusedWithTheDialogText) {
  Error e = refused("add_call", {{"transcript", "Caller: hello"}, {"startedAt", "2026-12-11T14:30:00.000Z"}});
  EXPECT_EQ(e.message,
            "Add the call's transcript — paste it or choose the transcript file. The recording is kept "
            "with the matter either way.");
  EXPECT_EQ(refused("add_call", {{"transcript", kCall}, {"startedAt", "yesterday"}}).code,
            ErrorCode::kInvalidArgument);
}

// Both cases read as no conversation: too few lines, or no question answered. Without anyway the
// answer holds only the warning and nothing is stored.
TEST_F(AppTest, ACallThatReadsAsNoConversationIsBuiltOnlyWhenTheUserGoesOn) {
  const std::string warning =
      "Calvero could not find a conversation in this file: it read 2 lines. Is each turn on its own "
      "line, starting with the speaker's name?";
  struct {
    const char* name;
    std::string transcript;
  } cases[] = {
      {"few lines from a long text",
       "Agent: " + std::string(300, 'a') + "\nCaller: Dana Whitfield, 786-555-0112. " + std::string(300, 'b')},
      {"no question answered", "Caller: Hello, my name is Dana Whitfield.\nCaller: I slipped last Tuesday.\n"},
  };
  for (const auto& c : cases) {
    Json asked = addCall(c.transcript);
    EXPECT_EQ(asked, Json({{"warning", warning}})) << c.name;
  }
  EXPECT_TRUE(call("open_workspace", Json::object())["matters"].empty()) << "nothing was built";

  // With anyway true the matter is built and keeps the warning, both in the add_call answer and
  // later in get_matter.
  Json args = {{"transcript", cases[1].transcript}, {"startedAt", "2026-12-11T14:30:00.000Z"}, {"anyway", true}};
  Json built = call("add_call", args);
  EXPECT_EQ(built["matter"]["no"], "CV-2026-0001");
  EXPECT_EQ(built["conversationWarning"], warning);
  EXPECT_EQ(call("get_matter", {{"id", built["matter"]["id"]}})["conversationWarning"], warning);
  // A normal call carries no warning, and no seeded sample matter carries one either.
  EXPECT_FALSE(addCall().contains("conversationWarning"));
  for (const Json& summary : call("open_workspace", {{"workspace", "sample"}})["matters"]) {
    EXPECT_FALSE(call("get_matter", {{"workspace", "sample"}, {"id", summary["id"]}}).contains("conversationWarning"))
        << summary["title"];
  }
}

TEST_F(AppTest, ReadTranscriptFileGivesTheTextOfAWordDocument) {
  // read_transcript_file needs no workspace, so it goes straight to invoke with empty arguments.
  auto read = [&](const std::string& bytes) { return app_->invoke("read_transcript_file", CommandInput{Json::object(), bytes}); };
  auto word = read(testing::wordFileOfLines("Dana Ruiz  0:04\nThank you for calling."));
  ASSERT_TRUE(word.has_value()) << word.error().message;
  EXPECT_EQ(word->value, Json({{"text", "Dana Ruiz  0:04\nThank you for calling."}}));
  // Plain text comes back with CRLF turned into LF.
  EXPECT_EQ(read("Agent: hi\r\nCaller: hello")->value["text"], "Agent: hi\nCaller: hello");

  // A ZIP without word/document.xml is refused with a message that lists the accepted formats.
  auto refused = read(testing::zipArchive({{"notes.txt", "Agent: hi"}}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "This ZIP archive holds no Word document (word/document.xml is missing); save the transcript "
            "as .docx, .txt, .vtt, .srt or .json.");
}

// Once the matter is referred, neither moving it to intake-complete nor completing the intake is
// allowed. Back at new, completion works, and its timeline entry id is the matter id followed by
// -ic.
TEST_F(AppTest, StatusCompletionAndAttachmentsAddTimelineEntries) {
  const std::string id = addCall()["matter"]["id"];
  Json moved = call("move_status", {{"id", id}, {"status", "referred"}});
  EXPECT_EQ(moved["matter"]["timeline"].back()["title"], "Status: referred");
  EXPECT_EQ(refused("move_status", {{"id", id}, {"status", "intake-complete"}}).code, ErrorCode::kConflict);
  EXPECT_EQ(refused("complete_intake", {{"id", id}}).code, ErrorCode::kConflict);  // not new any more

  call("move_status", {{"id", id}, {"status", "new"}});
  Json done = call("complete_intake", {{"id", id}});
  EXPECT_EQ(done["matter"]["status"], "intake-complete");
  EXPECT_EQ(done["matter"]["timeline"].back()["id"], id + "-ic");
  EXPECT_FALSE(done["matter"]["timeline"].back().contains("detail"));

  Json attached = call("attach_document", {{"id", id}, {"name", "notes.pdf"}, {"type", "application/pdf"}}, "PDF");
  const Json& doc = attached["matter"]["documents"].back();
  EXPECT_EQ(doc["kind"], "document");
  EXPECT_EQ(doc["id"], doc["blobKey"]);
  EXPECT_EQ(attached["matter"]["timeline"].back()["title"], "Document added: notes.pdf");
  // The time of the document's timeline entry is also the matter's updatedAt.
  EXPECT_EQ(attached["matter"]["updatedAt"], attached["matter"]["timeline"].back()["at"]);
}

TEST_F(AppTest, CompletionIsRefusedWhileItemsAreMissing) {
  // A transcript with no name, no contact and no account leaves three missing items, which the
  // refusal lists in this order.
  const std::string id = addCall("Agent: Hello?\nCaller: Hi, I need some help.\n")["matter"]["id"];
  Error e = refused("complete_intake", {{"id", id}});
  EXPECT_EQ(e.message, "Before intake is complete: Client name; A phone number or email; What happened.");
}

TEST_F(AppTest, ResolvingAFlagTrimsTheNoteAndRecordsWhoAndWhen) {
  call("open_workspace", {{"workspace", "sample"}});
  // A caller naming the witness of a sample matter raises a flag.
  const std::string transcript =
      "Agent: Can I have your name?\nCaller: My name is Curt Hale.\n"
      "Agent: What happened?\nCaller: I slipped at a grocery store and hurt my knee.\n";
  Json added = addCall(transcript, "sample");
  const Json& matter = added["matter"];
  // A new call in the sample workspace takes the next number after the highest one seeded for the
  // year.
  EXPECT_EQ(matter["no"], "CV-2026-0031");  // after the highest sample number of the year
  ASSERT_FALSE(matter["conflicts"].empty());
  const std::string flag = matter["conflicts"][0]["id"];
  Json args = {{"workspace", "sample"}, {"id", matter["id"]}, {"flagId", flag}, {"state", "cleared"}};

  // A note of only spaces is refused before anything is stored.
  args["note"] = "   ";
  EXPECT_EQ(refused("resolve_flag", args).code, ErrorCode::kInvalidArgument);
  args["note"] = "  Different person, checked date of birth.  ";
  Json resolved = call("resolve_flag", args);
  const Json& resolution = resolved["matter"]["conflicts"][0]["resolution"];
  EXPECT_EQ(resolution["note"], "Different person, checked date of birth.");
  EXPECT_EQ(resolution["by"], "Attorney");
  const Json& entry = resolved["matter"]["timeline"].back();
  EXPECT_EQ(entry["kind"], "conflict");
  EXPECT_EQ(entry["detail"], "Different person, checked date of birth.");
  // The entry id joins the flag id and the resolution time.
  EXPECT_EQ(entry["id"], flag + "-" + resolution["at"].get<std::string>());
  // Resolving the same flag a second time is a conflict.
  EXPECT_EQ(refused("resolve_flag", args).code, ErrorCode::kConflict);  // once only
}

// One entry of a ZIP archive held in memory; "" when it is missing.
std::string zipEntry(const std::string& archive, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  std::string out;
  if (zip_file_t* file = zip ? zip_fopen(zip, name, 0) : nullptr) {
    char buffer[4096];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    zip_fclose(file);
  }
  if (zip) {
    zip_close(zip);
  } else if (source) {
    zip_source_free(source);
  }
  zip_error_fini(&error);
  return out;
}

// With several people in one workspace, whatever someone does carries the
// name this computer was given ("Attorney" until then).
TEST_F(AppTest, WhoDidItIsOnEveryResolutionTimelineEntryAndExport) {
  // The first call comes before the rename, so its entry carries the default name; every change
  // after save_computer carries the new name, and so does the export's manifest.
  Json first = addCall();
  EXPECT_EQ(first["matter"]["timeline"][0]["by"], "Attorney");
  call("save_computer", {{"userName", "Dana Reyes"}});

  // The same caller again: flagged against the first call.
  Json second = addCall();
  const std::string id = second["matter"]["id"];
  EXPECT_EQ(second["matter"]["timeline"][0]["by"], "Dana Reyes");
  ASSERT_FALSE(second["matter"]["conflicts"].empty());
  const Json resolved = call("resolve_flag", {{"id", id},
                                              {"flagId", second["matter"]["conflicts"][0]["id"]},
                                              {"state", "cleared"},
                                              {"note", "Same client, a second call."}});
  EXPECT_EQ(resolved["matter"]["conflicts"][0]["resolution"]["by"], "Dana Reyes");
  const struct {
    const char* command;
    Json args;
    std::string payload;
  } changes[] = {
      {"move_status", {{"id", id}, {"status", "consult-scheduled"}}, ""},
      {"attach_document", {{"id", id}, {"name", "letter.pdf"}, {"type", "application/pdf"}}, "%PDF"},
  };
  for (const auto& c : changes) {
    Json changed = call(c.command, c.args, c.payload);
    EXPECT_EQ(changed["matter"]["timeline"].back()["by"], "Dana Reyes") << c.command;
  }
  auto exported = app_->invoke("export_matter", CommandInput{{{"workspace", "firm"}, {"id", id}, {"deliver", false}}, ""});
  ASSERT_TRUE(exported.has_value()) << exported.error().message;
  ASSERT_TRUE(exported->spooled);
  // Parsing with exceptions off yields a discarded value instead of throwing when the entry is
  // missing.
  const Json manifest = Json::parse(zipEntry(*exported->spooled->readAll(), "manifest.json"), nullptr, false);
  EXPECT_EQ(manifest["exported_by"], "Dana Reyes") << manifest;
  EXPECT_EQ(exported->value["matter"]["timeline"].back()["kind"], "export");
  EXPECT_EQ(exported->value["matter"]["timeline"].back()["by"], "Dana Reyes");
  // Every entry of the second matter was made after the rename, so all of them carry the new name.
  for (const Json& entry : call("get_matter", {{"id", id}})["matter"]["timeline"]) {
    EXPECT_EQ(entry["by"], "Dana Reyes") << entry;
  }
}

// An unknown time zone and a blank name are refused; the firm key is trimmed; the secret goes to
// the keyring, and hasSecret reports that it is there.
TEST_F(AppTest, SavingTheFirmKeepsTheSecretOutOfTheStore) {
  Json firm = call("open_workspace", Json::object())["firm"];
  firm["timezone"] = "Mars/Olympus_Mons";
  EXPECT_EQ(refused("save_firm", {{"firm", firm}}).code, ErrorCode::kInvalidArgument);

  firm["timezone"] = "America/Chicago";
  const Json named = firm["name"];
  firm["name"] = " \t ";
  EXPECT_EQ(refused("save_firm", {{"firm", firm}}).message,
            "Enter the firm's name: it heads the workspace and names its exports.");
  firm["name"] = named;
  firm["intakeLine"] = {{"firmKey", "  harbor vale "}};
  Json saved = call("save_firm", {{"firm", firm}, {"secret", "s3cr3t-signing-value"}});
  EXPECT_EQ(saved["firm"]["hasSecret"], true);
  EXPECT_EQ(saved["firm"]["intakeLine"], Json({{"firmKey", "harbor vale"}}));
  EXPECT_EQ(**credentials_->get("firm"), "s3cr3t-signing-value");

  // Saving again without a new secret keeps the stored one.
  call("save_firm", {{"firm", saved["firm"]}});
  EXPECT_EQ(call("open_workspace", Json::object())["firm"]["hasSecret"], true);

  // Searches each file directly inside the data folder for the secret's text; subfolders are not
  // searched.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("s3cr3t-signing-value"), std::string::npos) << entry.path();
  }
}

// The whole file as bytes, or empty when it cannot be opened.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A keyring that writes as usual but cannot answer a read for a while.
class UnreadableKeyring final : public CredentialStore {
 public:
  explicit UnreadableKeyring(std::shared_ptr<MemoryCredentialStore> inner) : inner_(std::move(inner)) {}
  // Every read fails with kUnavailable, while set and clear reach the shared in-memory store, so
  // the test can check afterwards what stayed stored.
  Result<std::optional<std::string>> get(std::string_view) override {
    return makeError(ErrorCode::kUnavailable, "The system keyring is not available: timed out");
  }
  Status set(std::string_view ws, std::string_view secret) override { return inner_->set(ws, secret); }
  Status clear(std::string_view ws) override { return inner_->clear(ws); }

 private:
  std::shared_ptr<MemoryCredentialStore> inner_;
};

// Saving the firm with no new secret, through an App whose keyring cannot be read, must leave the
// kept secret in place and hasSecret true.
TEST_F(AppTest, AKeyringThatCannotBeReadNeverLosesTheStoredSecret) {
  Json firm = call("open_workspace", Json::object())["firm"];
  firm["intakeLine"] = {{"firmKey", "hv"}};
  call("save_firm", {{"firm", firm}, {"secret", "kept-secret"}});

  AppOptions options = app_->options();
  options.credentials = std::make_shared<UnreadableKeyring>(credentials_);
  App flaky(options);
  firm["name"] = "Harbor & Vale";
  auto saved = flaky.invoke("save_firm", CommandInput{{{"workspace", "firm"}, {"firm", firm}}, ""});
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_FALSE(saved->value.contains("secretNotKept"));  // no secret was given to keep
  ASSERT_TRUE(credentials_->get("firm").has_value());
  EXPECT_EQ(*credentials_->get("firm"), std::optional<std::string>("kept-secret"));
  const Json stored = call("get_firm", Json::object())["firm"];
  EXPECT_EQ(stored["name"], "Harbor & Vale");
  EXPECT_EQ(stored["hasSecret"], true);
}

// A session without a keyring: the rest of the profile is saved, the secret
// is kept nowhere, and the answer says so in words a person can act on.
TEST_F(AppTest, WithoutAKeyringTheProfileIsSavedAndTheSecretKeptNowhere) {
  Json firm = call("open_workspace", Json::object())["firm"];
  // Makes the in-memory keyring refuse every request, as on a session without a keyring.
  credentials_->setAvailable(false);
  firm["name"] = "Harbor & Vale";
  firm["intakeLine"] = {{"firmKey", " hv "}};
  const Json saved = call("save_firm", {{"firm", firm}, {"secret", "unkept-secret"}});
  EXPECT_EQ(saved["firm"]["hasSecret"], false);
  EXPECT_EQ(saved["firm"]["intakeLine"], Json({{"firmKey", "hv"}}));
  const std::string said = saved.value("secretNotKept", "");
  EXPECT_NE(said.find("No system keyring is running"), std::string::npos) << said;
  EXPECT_NE(said.find("GNOME Keyring or KWallet"), std::string::npos) << said;
  // The message is the app's own wording; the keyring's error text, which contains "available:",
  // must not show through.
  EXPECT_EQ(said.find("available:"), std::string::npos) << said;  // never the keyring's own text

  const Json stored = call("get_firm", Json::object())["firm"];
  EXPECT_EQ(stored["name"], "Harbor & Vale");
  EXPECT_EQ(stored["intakeLine"]["firmKey"], "hv");
  credentials_->setAvailable(true);
  // Once the keyring answers again it holds nothing for the firm.
  EXPECT_EQ(*credentials_->get("firm"), std::nullopt);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(fileText(entry.path()).find("unkept-secret"), std::string::npos) << entry.path();
  }
}

TEST_F(AppTest, BadArgumentsAreRefusedAndChangeNothing) {
  const std::string id = addCall()["matter"]["id"];
  const Json before = call("get_matter", {{"id", id}});
  // A workspace other than the two known names, or one that is not a string, is an invalid
  // argument; an unknown command is not found; and the matter read before must equal the one read
  // after.
  struct {
    const char* command;
    Json args;
    ErrorCode code;
  } cases[] = {
      {"get_matter", {{"workspace", "other"}, {"id", id}}, ErrorCode::kInvalidArgument},
      {"get_matter", {{"workspace", 3}, {"id", id}}, ErrorCode::kInvalidArgument},
      {"get_matter", {{"id", "m_nothing"}}, ErrorCode::kNotFound},
      {"move_status", {{"id", id}}, ErrorCode::kInvalidArgument},
      {"move_status", {{"id", id}, {"status", "lost"}}, ErrorCode::kInvalidArgument},
      {"move_status", {{"id", id}, {"status", 7}}, ErrorCode::kInvalidArgument},
      {"resolve_flag", {{"id", id}, {"flagId", "x"}, {"state", "cleared"}, {"note", "n"}}, ErrorCode::kNotFound},
      {"resolve_flag", {{"id", id}, {"flagId", "x"}, {"state", "maybe"}, {"note", "n"}}, ErrorCode::kInvalidArgument},
      {"attach_document", {{"id", id}, {"name", ""}}, ErrorCode::kInvalidArgument},
      {"get_blob", {{"key", "nothing/here"}}, ErrorCode::kNotFound},
      {"save_firm", {{"firm", "Acme"}}, ErrorCode::kInvalidArgument},
      {"no_such_command", Json::object(), ErrorCode::kNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(c.command, c.args).code, c.code) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(call("get_matter", {{"id", id}}), before);
}

TEST_F(AppTest, ExportMatterSavesTheBundleInTheMattersFolderAndNotesTheExport) {
  // A deliverables folder inside the test folder, and a reveal hook that records paths instead of
  // opening a file manager.
  std::vector<fs::path> revealed;
  AppOptions options = app_->options();
  options.deliverables_dir = dir_ / "out";
  options.reveal_file = [&revealed](const fs::path& p) { revealed.push_back(p); };
  app_ = std::make_unique<App>(options);
  Json added = call("add_call", {{"transcript", kCall}, {"startedAt", "2026-12-11T14:30:00.000Z"},
                                 {"recordingName", "call.m4a"}, {"recordingType", "audio/mp4"}},
                    "RECORDING");
  const std::string id = added["matter"]["id"];
  const std::string no = added["matter"]["no"];

  Json first = call("export_matter", {{"id", id}, {"reveal", true}});
  const std::string file = first["file"];
  const std::string title = added["matter"]["title"];
  // The file name is the matter number, then the title up to its first spaced em dash, then a
  // fixed suffix.
  EXPECT_EQ(file, no + " " + title.substr(0, title.find(" \u2014 ")) + " \u2014 matter bundle.zip");
  EXPECT_EQ(fs::path(first["path"].get<std::string>()), dir_ / "out" / no / file);
  EXPECT_EQ(revealed, std::vector<fs::path>{dir_ / "out" / no / file});
  const Json& entry = first["matter"]["timeline"].back();
  EXPECT_EQ(entry["kind"], "export");
  EXPECT_EQ(entry["title"], "Matter bundle exported");
  // The export took the latest clock reading, so now_ here equals the time in the entry's id.
  EXPECT_EQ(entry["id"], id + "-x" + std::to_string(now_));
  EXPECT_EQ(call("get_matter", {{"id", id}})["matter"]["timeline"].back(), entry);
  const std::string zip = fileText(first["path"].get<std::string>());
  EXPECT_EQ(zip.substr(0, 2), "PK");
  EXPECT_NE(zip.find("documents/call.m4a"), std::string::npos);

  // Again: the same file is replaced; without "reveal" nothing is shown. As
  // a download the bytes come back and nothing is written.
  Json second = call("export_matter", {{"id", id}});
  EXPECT_EQ(second["path"], first["path"]);
  EXPECT_EQ(revealed.size(), 1u);
  auto download = app_->invoke("export_matter", CommandInput{{{"workspace", "firm"}, {"id", id}, {"deliver", false}}, ""});
  ASSERT_TRUE(download.has_value());
  EXPECT_EQ(download->media_type, "application/zip");
  EXPECT_EQ(download->file_name, file);
  // Spooled to an unnamed file, never to the deliverables folder.
  ASSERT_TRUE(download->spooled);
  EXPECT_EQ(*download->spooled->read(0, 2), "PK");
  EXPECT_FALSE(download->value.contains("path"));
  // Three more timeline entries than after add_call, one for each export including this download.
  EXPECT_EQ(download->value["matter"]["timeline"].size(), added["matter"]["timeline"].size() + 3);
  size_t files = 0;
  // Only one delivered file exists: the repeat export replaced it, and the download wrote nothing
  // there.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);

  EXPECT_EQ(refused("export_matter", {{"id", id}, {"deliver", "yes"}}).code, ErrorCode::kInvalidArgument);
}

TEST_F(AppTest, AFailedDeliveryLeavesTheMatterAsItWas) {
  // A plain file where the deliverables folder should be makes delivery fail, and the export's
  // timeline entry must then not be stored.
  std::ofstream(dir_ / "not-a-folder") << "x";
  AppOptions options = app_->options();
  options.deliverables_dir = dir_ / "not-a-folder";
  app_ = std::make_unique<App>(options);
  const std::string id = addCall()["matter"]["id"];
  const Json before = call("get_matter", {{"id", id}});
  refused("export_matter", {{"id", id}});
  EXPECT_EQ(call("get_matter", {{"id", id}}), before);
}

// Exports the five sample matters both to disk and as a download; the matter read before and after
// export_all must be equal.
TEST_F(AppTest, ExportAllHoldsEveryMatterOfTheWorkspaceAndChangesNone) {
  AppOptions options = app_->options();
  options.deliverables_dir = dir_ / "out";
  app_ = std::make_unique<App>(options);
  Json opened = call("open_workspace", {{"workspace", "sample"}});
  const std::string first_id = opened["matters"][0]["id"];
  const Json before = call("get_matter", {{"workspace", "sample"}, {"id", first_id}});
  Json exported = call("export_all", {{"workspace", "sample"}});
  EXPECT_EQ(exported["count"], 5);
  EXPECT_EQ(exported["file"], "Harbor & Vale, PLLC \u2014 all matters.zip");
  EXPECT_EQ(fs::path(exported["path"].get<std::string>()), dir_ / "out" / "Harbor & Vale, PLLC \u2014 all matters.zip");
  const std::string zip = fileText(exported["path"].get<std::string>());
  EXPECT_NE(zip.find("matters/" + opened["matters"][0]["no"].get<std::string>() + "/matter-file.pdf"), std::string::npos);
  EXPECT_EQ(call("get_matter", {{"workspace", "sample"}, {"id", first_id}}), before);

  auto download = app_->invoke("export_all", CommandInput{{{"workspace", "sample"}, {"deliver", false}}, ""});
  ASSERT_TRUE(download.has_value());
  EXPECT_EQ(download->value["count"], 5);
  EXPECT_EQ(download->file_name, "Harbor & Vale, PLLC \u2014 all matters.zip");
  EXPECT_EQ(download->media_type, "application/zip");
  ASSERT_TRUE(download->spooled);
  const std::string downloaded = *download->spooled->readAll();
  EXPECT_EQ(downloaded.size(), download->spooled->size());
  EXPECT_NE(downloaded.find("matters/" + opened["matters"][0]["no"].get<std::string>() + "/matter-file.pdf"),
            std::string::npos);
}

}  // namespace
}  // namespace calvero
