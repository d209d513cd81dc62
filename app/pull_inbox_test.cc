// The pull_inbox command end to end: the app's command table, the workspace
// store, an in-memory keyring and a fake intake line on 127.0.0.1.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/records/json.h"
#include "core/store/credentials.h"
#include "net/fake_intake_line.h"
#include "net/inbox.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNowMs = 1781269500000;  // 2026-06-12T13:05:00.000Z
constexpr const char* kSecret = "s3cret";

// Builds one inbox reply holding a single intake with the given lines. By default they are four
// lines alternating agent and caller.
Json oneCall(Json lines = Json::array({
                  {{"speaker", "agent"}, {"text", "Can I have your full name, please?"}, {"n", 1}},
                  {{"speaker", "caller"}, {"text", "My name is Maria Lopez."}, {"n", 2}},
                  {{"speaker", "agent"}, {"text", "Can you tell me what happened?"}, {"n", 3}},
                  {{"speaker", "caller"}, {"text", "I was rear-ended at a red light."}, {"n", 4}},
              })) {
  Json intake = {{"id", "call-1"},
                 {"source", "voice-line"},
                 {"startedAt", "2026-06-12T05:05:00.000Z"},
                 {"receivedAt", "2026-06-12T05:07:00.000Z"},
                 {"lines", lines}};
  // The reply's "now" is what the next pull sends back as "since", as BringsInNewCallsOnce checks
  // on the second request.
  Json body = {{"intakes", Json::array({{{"intake", intake}}})},
               {"now", "2026-06-12T13:04:00.000Z"}};
  return body;
}

// The fake line gets the same kSecret that connect saves, and the fixed clock in seconds, so the
// signed requests should check (badSignatures stays 0).
class PullInboxCommandTest : public ::testing::Test {
 protected:
  PullInboxCommandTest() : line_(kSecret, kNowMs / 1000) {
    std::string pattern = (fs::temp_directory_path() / "calvero-pull-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence pattern.data(). Each test gets its own data
    // directory, and the destructor removes it.
    dir_ = ::mkdtemp(pattern.data());
    ::setenv("CALVERO_SERVICE_ORIGIN", line_.origin().c_str(), 1);
    AppOptions options;
    options.data_dir = dir_;
    // An in-memory keyring lets save_firm keep the secret without a system Secret Service.
    options.credentials = std::make_shared<MemoryCredentialStore>();
    // A fixed clock and a local year of 2026 make matter numbers predictable, such as
    // CV-2026-0001.
    options.now_ms = [] { return kNowMs; };
    options.local_year = [](int64_t) { return 2026; };
    app_ = std::make_unique<App>(options);
  }
  ~PullInboxCommandTest() override {
    ::unsetenv("CALVERO_SERVICE_ORIGIN");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Defaults to the "firm" workspace. A failed command is recorded as a non-fatal expectation and
  // yields a null Json, so the test goes on.
  Json invoke(const std::string& command, Json args = Json::object()) {
    if (!args.contains("workspace")) args["workspace"] = "firm";
    auto out = app_->invoke(command, CommandInput{args, ""});
    EXPECT_TRUE(out.has_value()) << command << ": " << (out ? "" : out.error().message);
    return out ? resultJson(*out) : Json();
  }

  // Takes the profile from open_workspace, adds an intake line with firm key "hv" (sent as
  // firm=hv) and saves it with the secret.
  void connect() {
    Json firm = invoke("open_workspace")["firm"];
    firm["intakeLine"] = {{"firmKey", "hv"}};
    invoke("save_firm", {{"firm", firm}, {"secret", kSecret}});
  }

  fs::path dir_;
  fakes::FakeIntakeLine line_;
  std::unique_ptr<App> app_;
};

TEST_F(PullInboxCommandTest, BringsInNewCallsOnce) {
  connect();
  line_.reply(200, oneCall().dump());
  const Json first = invoke("pull_inbox");
  EXPECT_EQ(first["sent"], true);
  EXPECT_TRUE(first["notice"].is_null());
  EXPECT_EQ(first["sinceNotice"], "Since you last looked: 1 new matter, 1:05 AM");
  ASSERT_EQ(first["matters"].size(), 1u);
  EXPECT_EQ(first["matters"][0]["no"], "CV-2026-0001");
  EXPECT_EQ(first["newIds"], Json::array({first["matters"][0]["id"]}));
  EXPECT_EQ(first["selectedId"], first["matters"][0]["id"]);
  EXPECT_EQ(invoke("open_workspace")["matters"].size(), 1u);
  EXPECT_FALSE(invoke("get_matter", {{"id", first["matters"][0]["id"]}}).contains("conversationWarning"));

  // The second pull sends the first reply's "now" as since and adds no matter.
  const Json again = invoke("pull_inbox");
  EXPECT_EQ(again["sent"], true);
  EXPECT_TRUE(again["matters"].empty());
  EXPECT_TRUE(again["sinceNotice"].is_null());
  EXPECT_TRUE(again["selectedId"].is_null());
  ASSERT_EQ(line_.targets().size(), 2u);
  EXPECT_EQ(line_.targets()[1], "/api/inbox?firm=hv&since=2026-06-12T13%3A04%3A00.000Z");
  EXPECT_EQ(line_.badSignatures(), 0);
}

TEST_F(PullInboxCommandTest, BuildsACallThatReadsAsNoConversationAndSaysSoOnItsSummary) {
  connect();
  line_.reply(200, oneCall(Json::array({
                               {{"speaker", "caller"}, {"text", "Hello? My name is Maria Lopez."}, {"n", 1}},
                               {{"speaker", "caller"}, {"text", "I was rear-ended last night."}, {"n", 2}},
                           }))
                       .dump());
  const Json pulled = invoke("pull_inbox");
  ASSERT_EQ(pulled["matters"].size(), 1u);
  EXPECT_EQ(invoke("get_matter", {{"id", pulled["matters"][0]["id"]}})["conversationWarning"],
            "Calvero could not find a conversation in this file: it read 2 lines. Is each turn on its "
            "own line, starting with the speaker's name?");
}

// Refused (401) and unavailable (503) answers still come back as successful results, carrying a
// notice rather than an error.
TEST_F(PullInboxCommandTest, ReportsFailuresAsNotices) {
  connect();
  line_.reply(401, "");
  EXPECT_EQ(invoke("pull_inbox")["notice"], std::string(kRefusedNotice));
  line_.reply(503, "");
  EXPECT_EQ(invoke("pull_inbox")["notice"], std::string(kUnreachableNotice));
}

// Without connect neither workspace has an intake line, so no request reaches the fake line.
TEST_F(PullInboxCommandTest, SendsNothingWithoutAnIntakeLine) {
  for (const char* ws : {"firm", "sample"}) {
    const Json out = invoke("pull_inbox", {{"workspace", ws}});
    EXPECT_EQ(out["sent"], false) << ws;
    EXPECT_TRUE(out["notice"].is_null()) << ws;
  }
  EXPECT_TRUE(line_.targets().empty());
}

// hold keeps the request open. waitForRequests makes sure it is out before open_workspace runs,
// which shows the pull does not hold the workspace lock while waiting.
TEST_F(PullInboxCommandTest, TheWorkspaceStaysUsableWhileTheLineIsSlow) {
  connect();
  line_.reply(200, oneCall().dump());
  line_.hold();
  std::atomic<bool> done{false};
  Json pulled;
  std::thread pull([&] {
    pulled = invoke("pull_inbox");
    done = true;
  });
  ASSERT_TRUE(line_.waitForRequests(1));
  // Other commands of the same workspace do not wait for the request.
  EXPECT_TRUE(invoke("open_workspace")["matters"].empty());
  // Still false here proves the pull was still waiting while the other command finished.
  EXPECT_FALSE(done);
  line_.release();
  pull.join();
  EXPECT_EQ(pulled["matters"].size(), 1u);
}

}  // namespace
}  // namespace calvero
