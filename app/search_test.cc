// Search and the conflict look-up through the command table, on the sample
// workspace (five matters, no calls) with one call added to it.
#include "app/search.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/json.h"
#include "core/store/credentials.h"

namespace calvero {
namespace {

namespace fs = std::filesystem;

// The starting clock value; now_ms adds 1000 before each reading, so the first reading is kNow
// plus 1000 and every later one a second after the last.
constexpr int64_t kNow = 1797170400000;  // 2026-12-13T14:00:00.000Z

const char* kDogBite =
    "Agent: Thank you for calling. Can I have your full name?\n"
    "Caller: My name is José Núñez.\n"
    "Agent: What's the best phone number to reach you?\n"
    "Caller: It's 305.555.0199.\n"
    "Agent: Can you tell me what happened?\n"
    "Caller: My neighbor's dog bit my son at the park on Saturday.\n";

// Each test gets its own data folder, a fresh App with an in-memory keyring, a clock that steps
// one second per reading and a year fixed at 2026. The sample workspace is opened and one call is
// added to it.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests never share a workspace.
    dir_ = fs::temp_directory_path() /
           ("calvero-search-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears anything left by an earlier run that stopped before TearDown.
    fs::remove_all(dir_);
    AppOptions options;
    options.data_dir = dir_;
    options.credentials = std::make_shared<MemoryCredentialStore>();
    options.now_ms = [this] { return now_ += 1000; };
    options.local_year = [](int64_t) { return 2026; };
    app_ = std::make_unique<App>(options);
    // The sample workspace is opened before the call is added to it.
    call("open_workspace", Json::object());
    // Keeps the added matter's record, whose id and number exist only at run time; the cases below
    // compare against it.
    added_ = call("add_call", {{"transcript", kDogBite}, {"startedAt", "2026-12-11T14:30:00.000Z"}})["matter"];
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a command on the sample workspace. On failure the test records the command and message,
  // and a null Json comes back so the test can go on.
  Json call(const std::string& command, Json args) {
    args["workspace"] = "sample";
    auto out = app_->invoke(command, CommandInput{args, ""});
    EXPECT_TRUE(out.has_value()) << command << ": " << (out ? "" : out.error().message);
    return out ? out->value : Json();
  }
  // Expects the command to fail and returns its Error. If it succeeds, a default Error comes back,
  // which the callers' code and message checks then reject.
  Error refused(const std::string& command, Json args) {
    args["workspace"] = "sample";
    auto out = app_->invoke(command, CommandInput{args, ""});
    EXPECT_FALSE(out.has_value()) << command;
    return out ? Error{} : out.error();
  }
  // Only the hits array of the answer, for tests that look at nothing else.
  Json search(const std::string& query) { return call("search_matters", {{"query", query}})["hits"]; }
  Json check(Json look_up) { return call("check_name", std::move(look_up)); }

  fs::path dir_;
  int64_t now_ = kNow;
  std::unique_ptr<App> app_;
  Json added_;
};

// For each query, the first hit must be the intended matter, found in the given field with that
// snippet and basis.
TEST_F(SearchTest, TheFirstHitIsTheMatterMeant) {
  const struct {
    const char* query;
    const char* no;  // "" for the added call's matter
    const char* field;
    const char* snippet;
    const char* basis;  // "" when the name is the same
  } cases[] = {
      // A name, its accents folded either way, and a one-letter slip.
      {"Jose Nunez", "", "party", "José Núñez", ""},
      {"josé núñez", "", "party", "José Núñez", ""},
      {"Maribel Ortga", "CV-2026-0019", "party", "Maribel Ortega", "fuzzy"},
      {"Marybel Ortega", "CV-2026-0019", "party", "Maribel Ortega", "fuzzy"},
      {"Jsoe Nunez", "", "party", "José Núñez", "fuzzy"},
      {"Ortga", "CV-2026-0019", "party", "Maribel Ortega", "fuzzy"},  // a surname alone
      // A nickname, and a company however its form is written.
      {"Curtis Hale", "CV-2026-0019", "party", "Curt Hale", "nickname"},
      {"Quillmoor Freight L.L.C.", "CV-2025-0142", "party", "Quillmoor Freight, LLC", ""},
      {"Pemberlane", "CV-2026-0019", "party", "Pemberlane Grocers, Inc.", "company"},
      // Phone numbers in any written form.
      {"(786) 555-0112", "CV-2026-0019", "phone", "(786) 555-0112", ""},
      {"786.555.0112", "CV-2026-0019", "phone", "(786) 555-0112", ""},
      {"+1 786 555 0112", "CV-2026-0019", "phone", "(786) 555-0112", ""},
      {"7865550112", "CV-2026-0019", "phone", "(786) 555-0112", ""},
      {"555-0112", "CV-2026-0019", "phone", "(786) 555-0112", ""},
      {"305.555.0199", "", "phone", "(305) 555-0199", ""},  // as the caller said it
      // Matter numbers and e-mail addresses.
      {"cv-2026-0024", "CV-2026-0024", "no", "CV-2026-0024", ""},
      {"maribel.ortega@example.invalid", "CV-2026-0019", "email", "maribel.ortega@example.invalid", ""},
  };
  // ASSERT stops at an empty list, so hits[0] is never read from an empty array.
  for (const auto& c : cases) {
    const Json hits = search(c.query);
    ASSERT_FALSE(hits.empty()) << c.query;
    const Json& first = hits[0];
    // An empty no selects the matter added in SetUp, whose number is read from its record.
    EXPECT_EQ(first["no"], *c.no ? Json(c.no) : added_["no"]) << c.query;
    EXPECT_EQ(first["field"], c.field) << c.query;
    EXPECT_EQ(first["snippet"], c.snippet) << c.query;
    // value() reads a missing basis as "", which is how the cases mark a hit whose name is the
    // same.
    EXPECT_EQ(first.value("basis", ""), c.basis) << c.query;
  }
}

// A phrase is found in the transcript line itself, with its number, speaker and the marked words.
TEST_F(SearchTest, APhraseTheCallerSaidFindsItsTranscriptLine) {
  const Json hits = search("neighbor's dog bit");
  const auto line = std::find_if(hits.begin(), hits.end(), [](const Json& h) { return h["field"] == "transcript"; });
  ASSERT_NE(line, hits.end()) << hits.dump();
  EXPECT_EQ((*line)["matterId"], added_["id"]);
  // Lines count from 1: the dog-bite line is the sixth of the transcript.
  EXPECT_EQ((*line)["line"], 6);
  EXPECT_EQ((*line)["speaker"], "caller");
  EXPECT_EQ((*line)["snippet"], "My neighbor's dog bit my son at the park on Saturday.");
  // Traced on "My neighbor's dog bit…": "neighbor" spans 3 to 11, the apostrophe at 11 is not
  // marked, "s" spans 12 to 13, "dog" 14 to 17 and "bit" 18 to 21.
  EXPECT_EQ((*line)["marks"], Json::parse("[[3, 11], [12, 13], [14, 17], [18, 21]]"));
  // Every hit is of that one matter: no other holds the words.
  for (const Json& hit : hits) EXPECT_EQ(hit["matterId"], added_["id"]);
}

// An exact party name ranks above a summary that holds the same two words. Only the party hit
// carries exact.
TEST_F(SearchTest, AnExactNameComesBeforeTheSameWordsElsewhere) {
  const Json hits = search("Dana Whitaker");
  ASSERT_GE(hits.size(), 2u);
  EXPECT_EQ(hits[0]["field"], "party");
  EXPECT_EQ(hits[0]["exact"], true);
  EXPECT_EQ(hits[1]["field"], "summary");  // "Dana Whitaker is petitioning …"
  EXPECT_FALSE(hits[1].contains("exact"));
  // Leon Whitaker is another person: only the words find his matter.
  for (const Json& hit : hits) EXPECT_NE(hit["snippet"], "Leon Whitaker");
}

// Empty input, lone quotes, operators and brackets each give an answer with a hits array, never an
// error.
TEST_F(SearchTest, EmptyAndHostileQueriesGiveAClearAnswer) {
  for (const char* query : {"", "   ", "\"", "*", "-", "NEAR(", "(", ")", "^", "OR", "\"dog", "dog*bit", "{text}:x"}) {
    auto out = app_->invoke("search_matters", CommandInput{{{"workspace", "sample"}, {"query", query}}, ""});
    // The streamed message is built only when the assertion fails, so out.error() is read only on
    // a failed result.
    ASSERT_TRUE(out.has_value()) << query << ": " << out.error().message;
    EXPECT_TRUE(out->value["hits"].is_array()) << query;
  }
  // A lone quote holds no word, so nothing is found. An unclosed quote still searches its word
  // "dog".
  EXPECT_TRUE(search("\"").empty());
  EXPECT_EQ(search("\"dog")[0]["matterId"], added_["id"]);
  // 10240 characters is far past the 200-character limit, and the whole request is refused with
  // the message shown.
  const Error long_query = refused("search_matters", {{"query", std::string(10240, 'x')}});
  EXPECT_EQ(long_query.code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(long_query.message, "A search can be at most 200 characters long; shorten it and search again.");
  // A limit of 0 and a missing query are both refused as invalid arguments.
  EXPECT_EQ(refused("search_matters", {{"query", "dog"}, {"limit", 0}}).code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(refused("search_matters", Json::object()).code, ErrorCode::kInvalidArgument);
}

// A newly added call is searchable at once, by its words and by its names, exactly or with a slip.
TEST_F(SearchTest, ACallAddedIsFoundAtOnceAlsoByItsNames) {
  // Before the call is added, no matter holds that name.
  EXPECT_TRUE(search("Priya Castellanos").empty());
  call("add_call", {{"transcript",
                     "Agent: Can I have your full name?\nCaller: My name is Priya Castellanos.\n"
                     "Agent: What happened?\nCaller: A forklift hit me at the warehouse.\n"},
                    {"startedAt", "2026-12-12T10:00:00.000Z"}});
  EXPECT_EQ(search("Priya Castellanos")[0]["snippet"], "Priya Castellanos");
  // One letter dropped from the surname still finds it, with basis "fuzzy".
  EXPECT_EQ(search("Priya Castelanos")[0]["basis"], "fuzzy");
  EXPECT_EQ(search("forklift")[0]["field"], "transcript");
  // A matter written again with the same parties (a status change) keeps
  // its names where the look-ups find them.
  call("move_status", {{"id", added_["id"]}, {"status", "consult-scheduled"}});
  EXPECT_EQ(search("Jsoe Nunez")[0]["snippet"], "José Núñez");
  EXPECT_EQ(check({{"name", "Jose Nunez"}})["matches"][0]["matchedName"], "José Núñez");
}

// Each look-up must give exactly one match, with its matter, matched name, role, whether it is
// adverse, basis, score and the reason text.
TEST_F(SearchTest, CheckANameBeforeTheCall) {
  const struct {
    Json look_up;
    const char* no;
    const char* matched;
    const char* role;
    bool adverse;
    const char* basis;
    double score;
    const char* reason;
  } cases[] = {
      {{{"name", "Curtis Hale"}}, "CV-2026-0019", "Curt Hale", "witness", true, "nickname", 0.92,
       "\"Curtis\" and \"Curt\" are the same given name; same surname. Curtis Hale is the firm's client here; in "
       "CV-2026-0019 they are the witness."},
      {{{"name", "Leon Whitaker"}}, "CV-2026-0024", "Leon Whitaker", "spouse", false, "name", 1,
       "Same name after normalizing (\"Leon Whitaker\" = \"Leon Whitaker\"). Leon Whitaker appears as spouse in "
       "CV-2026-0024."},
      {{{"name", "Pemberlane Grocers"}, {"company", true}}, "CV-2026-0019", "Pemberlane Grocers, Inc.",
       "opposing business", true, "company", 1,
       "Same company after normalizing (\"Pemberlane Grocers\" = \"Pemberlane Grocers, Inc.\"). Pemberlane Grocers "
       "is the firm's client here; in CV-2026-0019 they are the opposing business."},
      {{{"name", "Quillmoor Freight L.L.C."}, {"company", true}, {"side", "other"}}, "CV-2025-0142",
       "Quillmoor Freight, LLC", "client", true, "company", 1,
       "Same company after normalizing (\"Quillmoor Freight L.L.C.\" = \"Quillmoor Freight, LLC\"). Quillmoor "
       "Freight, LLC is the firm's client in CV-2025-0142; here they are the opposing party."},
      {{{"name", "D. W."}, {"phone", "+1 305.555.0147"}}, "CV-2026-0024", "Dana Whitaker", "client", false,
       "phone", 0.95,
       "Same phone number (305) 555-0147 (listed for Dana Whitaker). Dana Whitaker appears as client in "
       "CV-2026-0024."},
      {{{"name", ""}, {"email", "Maribel.Ortega@example.invalid"}}, "CV-2026-0019", "Maribel Ortega", "client",
       false, "email", 0.97,
       "Same email address maribel.ortega@example.invalid (listed for Maribel Ortega). Maribel Ortega appears "
       "as client in CV-2026-0019."},
  };
  for (const auto& c : cases) {
    const Json answer = check(c.look_up);
    // Six matters are checked each time: the sample's five plus the one added in SetUp.
    EXPECT_EQ(answer["checked"], 6) << c.look_up;
    // Exactly one match is asserted before match [0] is read.
    ASSERT_EQ(answer["matches"].size(), 1u) << c.look_up << answer.dump();
    const Json& match = answer["matches"][0];
    EXPECT_EQ(match["no"], c.no) << c.look_up;
    EXPECT_EQ(match["matchedName"], c.matched) << c.look_up;
    EXPECT_EQ(match["role"], c.role) << c.look_up;
    // The side decides this. With the default side "client", the witness Curt Hale counts as
    // adverse. With side "other", the firm's client Quillmoor Freight counts as adverse.
    EXPECT_EQ(match["adverse"], c.adverse) << c.look_up;
    EXPECT_EQ(match["basis"], c.basis) << c.look_up;
    // Scores such as 0.92 are compared as doubles, allowing for rounding in the JSON round trip.
    EXPECT_DOUBLE_EQ(match["score"].get<double>(), c.score) << c.look_up;
    EXPECT_EQ(match["reason"], c.reason) << c.look_up;
  }
  // A stranger, and a person whose name is a company's, match nothing.
  EXPECT_TRUE(check({{"name", "Ingrid Lindqvist"}})["matches"].empty());
  // Without company set, a look-up of this name finds no match, though the same name with company
  // true matches the business in CV-2026-0019.
  EXPECT_TRUE(check({{"name", "Pemberlane Grocers"}})["matches"].empty());
}

// A name check leaves the matter's record and the workspace's matter list exactly as they were.
TEST_F(SearchTest, ALookUpIsWrittenNowhere) {
  const Json before = call("open_workspace", Json::object())["matters"];
  const Json record = call("get_matter", {{"id", added_["id"]}})["matter"];
  check({{"name", "José Núñez"}});
  EXPECT_EQ(call("get_matter", {{"id", added_["id"]}})["matter"], record);
  EXPECT_EQ(call("open_workspace", Json::object())["matters"], before);
}

// Each bad look-up is refused as an invalid argument with the message the page shows.
TEST_F(SearchTest, ALookUpNeedsSomethingToCheck) {
  const struct {
    Json look_up;
    const char* message;
  } cases[] = {
      {{{"name", "  "}}, "Enter a name, a phone number or an e-mail address to check."},
      {Json::object(), "Enter a name, a phone number or an e-mail address to check."},
      {{{"name", "Ana"}, {"side", "neither"}}, "argument \"side\" is \"client\" or \"other\""},
      {{{"name", std::string(201, 'a')}}, "A name to check can be at most 200 characters long."},
  };
  for (const auto& c : cases) {
    const Error error = refused("check_name", c.look_up);
    EXPECT_EQ(error.code, ErrorCode::kInvalidArgument) << c.look_up;
    EXPECT_EQ(error.message, c.message) << c.look_up;
  }
}

}  // namespace
}  // namespace calvero
