/*
 * Drives pullInbox end to end: a fake intake line answers real HTTP requests from the libcurl
 * client, and a SQLite store in a fresh temporary directory holds the matters and the cursor. Each
 * test queues the line's reply, pulls through the fixture with a fixed clock and a Los Angeles
 * year function, then checks the PullResult, the request targets the line recorded, the stored
 * matters and the cursor. Separate tests cover checkServiceOrigin and serviceOrigin on their own.
 */
#include "net/inbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_config.h"
#include "core/intake/calendar.h"
#include "core/records/json.h"
#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"
#include "net/fake_intake_line.h"
#include "net/http_client.h"
#include "net/signing.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;
using fakes::FakeIntakeLine;
using namespace std::chrono_literals;

// Both values hold spaces and an ampersand; the expected request targets show the firm key
// percent-encoded in the query.
constexpr const char* kSecret = "line secret & more";
constexpr const char* kFirmKey = "Harbor & Vale";
// The clock of every test: 2026-06-12T13:05:00.000Z.
constexpr int64_t kNowMs = 1781269500000;

// Gives each fixture its own store directory and removes it with its contents; the error_code
// overload keeps the destructor from throwing.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "calvero-net-XXXXXX").string();
    // mkdtemp rewrites the trailing X's in place, so the pattern must be a writable buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Json line(const char* speaker, const char* text, int n) {
  return Json{{"speaker", speaker}, {"text", text}, {"t", n * 5}, {"n", n}};
}

// One call as the intake line lists it.
Json call(const std::string& id, const std::string& started_at, const char* name,
          const char* other_driver) {
  Json lines = Json::array();
  lines.push_back(line("agent", "Thank you for calling. Can I have your full name, please?", 1));
  lines.push_back(line("caller", (std::string("My name is ") + name + ".").c_str(), 2));
  lines.push_back(line("agent", "Can you tell me what happened?", 3));
  lines.push_back(line("caller", "I was rear-ended at a red light and my neck hurts.", 4));
  lines.push_back(line("agent", "What was the name of the other driver?", 5));
  lines.push_back(line("caller", (std::string("The other driver was ") + other_driver + ".").c_str(), 6));
  // carrier is not an Intake field; the first test expects it kept in the stored intake's extra.
  Json intake = {{"id", id},
                 {"source", "voice-line"},
                 {"startedAt", started_at},
                 {"receivedAt", started_at},
                 {"callerNumber", "+1 305 555 0100"},
                 {"durationSecs", 30},
                 {"lines", lines},
                 {"recordingUrl", "https://line.veltrix.example/r/" + id},
                 {"carrier", {{"name", "kept as sent"}}}};
  // Each inbox element wraps its call in "intake", as readInboxReply requires.
  return Json{{"intake", intake}};
}

std::string inbox(const std::vector<Json>& calls, const std::string& now) {
  Json body = {{"intakes", calls}, {"now", now}};
  return body.dump();
}

// A firm with both a firm key and a secret, so pulls really send; the New York zone sets the clock
// times in the since notice.
Firm connectedFirm() {
  Firm firm;
  firm.id = "firm";
  firm.name = "Harbor & Vale, PLLC";
  firm.state = "FL";
  firm.areas = {"personal-injury", "family", "criminal", "immigration"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  firm.intakeLine = IntakeLineSettings{kFirmKey, kSecret};
  return firm;
}

// The year on a computer set to Los Angeles time, so that a call in the
// first hours of January 1 in New York still counts for the previous year.
int losAngelesYear(int64_t ms) {
  // Yields 0 if the instant cannot be placed on the Los Angeles clock.
  auto clock = localClock(formatInstant(ms), "America/Los_Angeles");
  return clock ? splitDay(clock->date).year : 0;
}

class InboxPullTest : public ::testing::Test {
 protected:
  // The fake line is given the secret and the test clock's second so it can check each request's
  // signature against that instant.
  InboxPullTest() : store_(dir_.path()), line_(kSecret, kNowMs / 1000), http_(makeCurlHttpClient()) {}

  PullContext context(HttpClient* http = nullptr) {
    // No store lock and no heads callback, so every pull reads every stored head itself inside its
    // transaction.
    return PullContext{line_.origin(), http ? http : http_.get(), [] { return kNowMs; },
                       losAngelesYear, nullptr};
  }
  PullResult pull(const Firm& firm = connectedFirm(), HttpClient* http = nullptr) {
    return pullInbox(store_, kFirmWorkspace, firm, context(http));
  }
  // A failed read is recorded as a test failure and returns an empty list, so later checks still
  // run.
  std::vector<Matter> stored() {
    auto matters = store_.matters(kFirmWorkspace);
    EXPECT_TRUE(matters.has_value());
    return matters ? *matters : std::vector<Matter>{};
  }
  // nullopt means no cursor was ever written for the workspace.
  std::optional<Json> cursor() {
    auto value = store_.getMeta(kFirmWorkspace, kMetaInboxSince);
    EXPECT_TRUE(value.has_value());
    return value ? *value : std::nullopt;
  }

  // Declared before store_, so the directory exists when the store opens it and is removed only
  // after the store is destroyed.
  TempDir dir_;
  SqliteMatterStore store_;
  FakeIntakeLine line_;
  std::unique_ptr<HttpClient> http_;
};

// Matches on the first intake only, which is where a pulled call's intake goes.
const Matter* byIntake(const std::vector<Matter>& matters, const std::string& intake_id) {
  for (const Matter& m : matters) {
    if (!m.intakes.empty() && m.intakes.front().id == intake_id) return &m;
  }
  return nullptr;
}

// The reply lists a, b, a, c: the second a is skipped, leaving three matters in reply order. a
// (05:05Z, 1:05 AM in New York) takes CV-2026-0001; b (06:30Z on January 1) is 22:30 on December
// 31 in Los Angeles, so it numbers on from the 2025 matter as CV-2025-0042; c takes CV-2026-0002.
TEST_F(InboxPullTest, FirstPullBuildsEveryNewCallAndMovesTheCursor) {
  // A call added by hand last year: the pull numbers on from it.
  Matter by_hand;
  by_hand.id = "m_byhand";
  by_hand.firmId = "firm";
  by_hand.no = "CV-2025-0041";
  by_hand.createdAt = "2025-11-04T15:00:00.000Z";
  by_hand.status = "new";
  ASSERT_TRUE(store_.insertMatters(kFirmWorkspace, {by_hand}).has_value());

  const Json a = call("call-a", "2026-06-12T05:05:00.000Z", "Maria Lopez", "Peter Grant");
  // 01:30 in New York on New Year's Day, but still 2025 on this computer.
  const Json b = call("call-b", "2026-01-01T06:30:00.000Z", "Ann Cole", "Sam Doe");
  const Json c = call("call-c", "2026-06-12T07:40:00.000Z", "Peter Grant", "Maria Lopez");
  // The same call listed twice in one reply is built once.
  line_.reply(200, inbox({a, b, a, c}, "2026-06-12T13:04:59.123Z"));

  const PullResult result = pull();

  // No bad signatures means the request was signed for the fixture clock's second.
  EXPECT_EQ(line_.badSignatures(), 0);
  ASSERT_EQ(line_.targets().size(), 1u);
  // No cursor is stored yet, so the pull asks from kFirstCursor, with its colons encoded as %3A.
  EXPECT_EQ(line_.targets()[0],
            "/api/inbox?firm=Harbor%20%26%20Vale&since=1970-01-01T00%3A00%3A00.000Z");
  EXPECT_TRUE(result.sent);
  EXPECT_EQ(result.notice, std::nullopt);
  EXPECT_EQ(result.sinceNotice, "Since you last looked: 3 new matters, 1:05 AM, 1:30 AM, 3:40 AM");
  ASSERT_EQ(result.newMatters.size(), 3u);
  EXPECT_EQ(result.newMatters[0].no, "CV-2026-0001");
  EXPECT_EQ(result.newMatters[1].no, "CV-2025-0042");
  EXPECT_EQ(result.newMatters[2].no, "CV-2026-0002");
  ASSERT_EQ(result.newIds.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(result.newIds[i], result.newMatters[i].id) << i;
  EXPECT_EQ(result.selectedId, result.newMatters[2].id);

  const std::vector<Matter> matters = stored();
  EXPECT_EQ(matters.size(), 4u);
  for (const char* id : {"call-a", "call-b", "call-c"}) {
    const Matter* m = byIntake(matters, id);
    ASSERT_NE(m, nullptr) << id;
    EXPECT_EQ(m->firmId, "firm") << id;
    EXPECT_EQ(m->intakes.front().firmId, "firm") << id;
    // updatedAt is the context clock's instant, not the reply's now, since takeIn formats now from
    // context.now_ms.
    EXPECT_EQ(m->updatedAt, "2026-06-12T13:05:00.000Z") << id;
    EXPECT_EQ(m->intakes.front().extra, (Json{{"carrier", {{"name", "kept as sent"}}}})) << id;
  }
  // The later call is checked against the earlier one of the same reply.
  const Matter* later = byIntake(matters, "call-c");
  ASSERT_NE(later, nullptr);
  bool flags_first_call = false;
  // call-c swaps the caller and the other driver of call-a, so its conflict check must see the
  // matter built just before it in the same transaction.
  for (const ConflictFlag& flag : later->conflicts) flags_first_call |= flag.matterNo == "CV-2026-0001";
  EXPECT_TRUE(flags_first_call);

  // The cursor becomes the reply's now exactly as sent, with its milliseconds kept.
  EXPECT_EQ(cursor(), Json("2026-06-12T13:04:59.123Z"));
}

// The second pull asks from the first pull's cursor and gets the same call back; buildNewMatters
// skips it as known, yet the cursor still moves to the new now.
TEST_F(InboxPullTest, KnownCallsAreSkippedButTheCursorMoves) {
  const Json a = call("call-a", "2026-06-12T05:05:00.000Z", "Maria Lopez", "Peter Grant");
  line_.reply(200, inbox({a}, "2026-06-12T13:00:00.000Z"));
  const PullResult first = pull();
  ASSERT_EQ(first.newMatters.size(), 1u);
  // A count of one gives the singular "matter".
  EXPECT_EQ(first.sinceNotice, "Since you last looked: 1 new matter, 1:05 AM");
  const std::vector<Matter> before = stored();

  line_.reply(200, inbox({a}, "2026-06-12T14:00:00.000Z"));
  const PullResult again = pull();

  ASSERT_EQ(line_.targets().size(), 2u);
  EXPECT_EQ(line_.targets()[1], "/api/inbox?firm=Harbor%20%26%20Vale&since=2026-06-12T13%3A00%3A00.000Z");
  EXPECT_TRUE(again.sent);
  EXPECT_TRUE(again.newMatters.empty());
  EXPECT_EQ(again.sinceNotice, std::nullopt);
  EXPECT_EQ(again.notice, std::nullopt);
  EXPECT_EQ(again.selectedId, std::nullopt);
  const std::vector<Matter> after = stored();
  ASSERT_EQ(after.size(), before.size());
  // The stored matter is unchanged, so a known call never rewrites its matter.
  EXPECT_EQ(toJson(after[0]), toJson(before[0]));  // known calls are not updated
  EXPECT_EQ(cursor(), Json("2026-06-12T14:00:00.000Z"));
}

// Each of the three firms lacks the line, the secret or the key; pullInbox returns an empty result
// before locking or reading anything.
TEST_F(InboxPullTest, NothingHappensWithoutAFirmKeyAndASecret) {
  Firm no_line = connectedFirm();
  no_line.intakeLine.reset();
  Firm key_only = connectedFirm();
  key_only.intakeLine->secret.clear();
  Firm secret_only = connectedFirm();
  secret_only.intakeLine->firmKey.clear();
  for (const Firm& firm : {no_line, key_only, secret_only}) {
    const PullResult result = pull(firm);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.notice, std::nullopt);
    EXPECT_EQ(result.sinceNotice, std::nullopt);
  }
  // The sample workspace is never pulled, whatever its profile says.
  const PullResult sample = pullInbox(store_, kSampleWorkspace, connectedFirm(), context());
  EXPECT_FALSE(sample.sent);
  EXPECT_TRUE(line_.targets().empty());
  // A cursor that is still absent shows that no pull wrote to the firm workspace.
  EXPECT_EQ(cursor(), std::nullopt);
}

// The cursor is preset so every case can show it untouched. Mixed bodies list a good call first:
// readInboxReply fails the whole reply, so even the readable call is not stored.
TEST_F(InboxPullTest, AFailedPullStoresNothingAndKeepsTheCursor) {
  ASSERT_TRUE(store_.setMeta(kFirmWorkspace, kMetaInboxSince, "2026-06-01T00:00:00.000Z").has_value());
  const Json good = call("call-a", "2026-06-12T05:05:00.000Z", "Maria Lopez", "Peter Grant");
  Json broken = call("call-b", "2026-06-12T06:05:00.000Z", "Ann Cole", "Sam Doe");
  Json missing_start = broken;
  missing_start["intake"].erase("startedAt");
  Json wrong_type = broken;
  wrong_type["intake"]["durationSecs"] = "thirty";
  Json bad_start = broken;
  bad_start["intake"]["startedAt"] = "yesterday";
  Json no_id = broken;
  no_id["intake"]["id"] = "";
  Json huge_id = broken;
  huge_id["intake"]["id"] = std::string(100000, 'x');
  Json bad_received = broken;
  bad_received["intake"]["receivedAt"] = "later";
  const std::string now = "2026-06-12T13:00:00.000Z";
  const std::string unreachable(kUnreachableNotice);
  // Repeats kUnreadableCause, which inbox.cc keeps in its anonymous namespace.
  const std::string unreadable = "The intake line's reply could not be read; nothing was stored.";
  // cause is nullopt only for 401, the one status for which pullInbox passes no cause to failed().
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string notice;
    std::optional<std::string> cause;
  } cases[] = {
      {"refused", 401, "", std::string(kRefusedNotice), std::nullopt},
      {"forbidden", 403, "", unreachable,
       "The intake line refused the request (HTTP 403): check the firm key and the signing "
       "secret in Settings."},
      {"server error", 500, inbox({good}, now), unreachable,
       "The intake line answered with an error (HTTP 500)."},
      {"redirect", 302, "", unreachable, "The intake line answered with an error (HTTP 302)."},
      {"not JSON", 200, "<html>Service unavailable</html>", unreachable, unreadable},
      {"no intakes", 200, R"({"now":"2026-06-12T13:00:00.000Z"})", unreachable, unreadable},
      {"intakes not a list", 200, R"({"intakes":{},"now":"2026-06-12T13:00:00.000Z"})", unreachable, unreadable},
      {"no now", 200, R"({"intakes":[]})", unreachable, unreadable},
      {"now not a text", 200, R"({"intakes":[],"now":1781269500000})", unreachable, unreadable},
      {"now not an instant", 200, inbox({good}, "n"), unreachable, unreadable},
      {"now of 3 MB", 200, inbox({good}, std::string(3 << 20, '2')), unreachable, unreadable},
      {"element without intake", 200, inbox({good, Json{{"call", 1}}}, now), unreachable, unreadable},
      {"missing startedAt", 200, inbox({good, missing_start}, now), unreachable, unreadable},
      {"wrongly typed field", 200, inbox({good, wrong_type}, now), unreachable, unreadable},
      {"unreadable start", 200, inbox({good, bad_start}, now), unreachable, unreadable},
      {"unreadable receivedAt", 200, inbox({good, bad_received}, now), unreachable, unreadable},
      {"empty id", 200, inbox({good, no_id}, now), unreachable, unreadable},
      {"id of 100 KB", 200, inbox({good, huge_id}, now), unreachable, unreadable},
      {"deeply nested", 200, std::string(100000, '[') + std::string(100000, ']'), unreachable, unreadable},
      {"nested a million levels in a call", 200,
       R"({"intakes":[{"intake":{"id":"x","extra":)" + std::string(1000000, '[') +
           std::string(1000000, ']') + "}}],\"now\":\"" + now + "\"}",
       unreachable, unreadable},
  };
  // The fixture is shared across cases, so each reply replaces the last, and the store must still
  // be empty after every one.
  for (const auto& c : cases) {
    line_.reply(c.status, c.body);
    const PullResult result = pull();
    // Every case fails after the request went out, which is why sent is true even when the status
    // is 401.
    EXPECT_TRUE(result.sent) << c.name;
    EXPECT_EQ(result.notice, c.notice) << c.name;
    EXPECT_EQ(result.cause, c.cause) << c.name;
    EXPECT_TRUE(result.newMatters.empty()) << c.name;
    EXPECT_EQ(result.sinceNotice, std::nullopt) << c.name;
    EXPECT_TRUE(stored().empty()) << c.name;
    EXPECT_EQ(cursor(), Json("2026-06-01T00:00:00.000Z")) << c.name;
  }
  // All requests were signed correctly, so each failure comes from the reply alone.
  EXPECT_EQ(line_.badSignatures(), 0);
}

// The line counts one bad signature, and the pull reports the refused notice that pullInbox gives
// only for a 401 status.
TEST_F(InboxPullTest, AWrongSecretIsRefusedByTheLine) {
  Firm firm = connectedFirm();
  firm.intakeLine->secret = "not the secret";
  const PullResult result = pull(firm);
  EXPECT_EQ(line_.badSignatures(), 1);
  EXPECT_EQ(result.notice, std::string(kRefusedNotice));
  EXPECT_EQ(cursor(), std::nullopt);
}

TEST_F(InboxPullTest, AHangingLineTimesOut) {
  // A 1 s connect limit but a 300 ms total limit: the held line accepts the connection, so the
  // total limit ends the exchange with CURLE_OPERATION_TIMEDOUT.
  auto impatient = makeCurlHttpClient({1s, 300ms, kMaxInboxBytes});
  line_.hold();
  const PullResult result = pull(connectedFirm(), impatient.get());
  EXPECT_EQ(result.notice, std::string(kUnreachableNotice));
  EXPECT_EQ(result.cause, "No answer came in time; try again later.");
  EXPECT_EQ(cursor(), std::nullopt);
}

TEST_F(InboxPullTest, AnOversizedReplyIsAbandoned) {
  // With a declared length, and streamed without one.
  line_.reply(200, std::string(kMaxInboxBytes + 1, ' '));
  EXPECT_EQ(pull().notice, std::string(kUnreachableNotice));
  // 1 MB over the limit with no declared length, so only appendBody can stop it; the first reply
  // is refused by its declared length.
  line_.stream(kMaxInboxBytes + (1 << 20));
  EXPECT_EQ(pull().notice, std::string(kUnreachableNotice));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(cursor(), std::nullopt);
}

TEST_F(InboxPullTest, NoLineAtTheOriginIsAFailure) {
  PullContext ctx = context();
  // The connection is refused, so the client returns kUnavailable and the pull gives the
  // unreachable notice.
  ctx.origin = "http://127.0.0.1:1";  // nothing listens on port 1
  EXPECT_EQ(pullInbox(store_, kFirmWorkspace, connectedFirm(), ctx).notice,
            std::string(kUnreachableNotice));
  // An origin that would send the signed request in clear is never used.
  ctx.origin = "http://line.veltrix.example";
  // checkServiceOrigin refuses plain http to a host off this computer before any request, so sent
  // stays false.
  const PullResult clear = pullInbox(store_, kFirmWorkspace, connectedFirm(), ctx);
  EXPECT_EQ(clear.notice, std::string(kUnreachableNotice));
  EXPECT_FALSE(clear.sent);
}

TEST_F(InboxPullTest, PullsOfOneWorkspaceTakeTurns) {
  const Json a = call("call-a", "2026-06-12T05:05:00.000Z", "Maria Lopez", "Peter Grant");
  const Json b = call("call-b", "2026-06-12T06:05:00.000Z", "Ann Cole", "Sam Doe");
  line_.reply(200, inbox({a, b}, "2026-06-12T13:00:00.000Z"));
  // The delay keeps the first pull inside its request, so the second waits on the per-workspace
  // mutex and then asks from the cursor the first one moved.
  line_.delay(200ms);
  PullResult first, second;
  std::thread one([&] { first = pull(); });
  std::thread two([&] { second = pull(); });
  one.join();
  two.join();
  EXPECT_EQ(first.newMatters.size() + second.newMatters.size(), 2u);
  // The second pull gets the same reply but finds both calls known; either thread may go first.
  EXPECT_TRUE(first.newMatters.empty() || second.newMatters.empty());
  EXPECT_EQ(stored().size(), 2u);
  // The second pull asked with the cursor the first one left.
  ASSERT_EQ(line_.targets().size(), 2u);
  EXPECT_EQ(line_.targets()[1], "/api/inbox?firm=Harbor%20%26%20Vale&since=2026-06-12T13%3A00%3A00.000Z");
}

// Another process or computer holds the workspace's inbox: this pull asks
// nothing and leaves the calls to that one.
TEST_F(InboxPullTest, APullUnderWayElsewhereIsLeftToIt) {
  line_.reply(200, inbox({call("call-a", "2026-06-12T05:05:00.000Z", "Maria Lopez", "Peter Grant")},
                         "2026-06-12T13:00:00.000Z"));
  // A second store on the same directory stands for another process; its hold makes this pull's
  // holdInbox return null.
  const SqliteMatterStore elsewhere(dir_.path());
  auto held = elsewhere.holdInbox(kFirmWorkspace);
  ASSERT_TRUE(held.has_value() && *held != nullptr);

  const PullResult left = pull();
  EXPECT_TRUE(left.elsewhere);
  EXPECT_FALSE(left.sent);
  EXPECT_EQ(left.notice, std::nullopt);
  EXPECT_TRUE(line_.targets().empty());
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(cursor(), std::nullopt);

  // Releasing the hold lets the next pull take it and build the waiting call.
  held->reset();
  const PullResult own = pull();
  EXPECT_FALSE(own.elsewhere);
  EXPECT_EQ(own.newMatters.size(), 1u);
}

TEST(CheckServiceOrigin, AcceptsHttpsAndLoopbackOnly) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"https://line.veltrix.example", "https://line.veltrix.example"},
      {"https://line.veltrix.example/", "https://line.veltrix.example"},
      {"https://line.veltrix.example:8443", "https://line.veltrix.example:8443"},
      {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://[::1]:9/", "http://[::1]:9"},
      {"http://line.veltrix.example", nullptr},
      {"http://127.0.0.1.veltrix.example", nullptr},
      {"ftp://line.veltrix.example", nullptr},
      {"HTTPS://line.veltrix.example", nullptr},
      {"https://", nullptr},
      {"https://line.veltrix.example/api", nullptr},
      {"https://line.veltrix.example?x=1", nullptr},
      {"https://user@line.veltrix.example", nullptr},
      {"https://line.veltrix.example:", nullptr},
      {"https://line.veltrix.example:443x", nullptr},
      {"https://line veltrix.example", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto checked = checkServiceOrigin(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(checked.has_value()) << c.in;
    } else {
      ASSERT_TRUE(checked.has_value()) << c.in;
      EXPECT_EQ(*checked, c.out) << c.in;
    }
  }
}

// An empty value counts as unset; the variable is removed at the end so later tests see the build
// setting.
TEST(ServiceOrigin, TheEnvironmentOverridesTheBuildSetting) {
  ::unsetenv("CALVERO_SERVICE_ORIGIN");
  EXPECT_EQ(serviceOrigin(), build::kServiceOrigin);
  ::setenv("CALVERO_SERVICE_ORIGIN", "http://127.0.0.1:5000", 1);
  EXPECT_EQ(serviceOrigin(), "http://127.0.0.1:5000");
  ::setenv("CALVERO_SERVICE_ORIGIN", "", 1);
  EXPECT_EQ(serviceOrigin(), build::kServiceOrigin);
  ::unsetenv("CALVERO_SERVICE_ORIGIN");
}

}  // namespace
}  // namespace calvero
