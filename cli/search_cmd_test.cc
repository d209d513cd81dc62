// Golden tests of `calvero search` and `calvero conflicts check` on the
// sample workspace in a temporary data folder, without a keyring or a
// display.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/records/records.h"

namespace {

namespace fs = std::filesystem;
using calvero::Json;

// Here "out" holds both streams, because calvero() below adds 2>&1. A status of -1 means popen
// failed or the child did not exit normally.
struct Outcome {
  std::string out;  // standard output and standard error
  int status = -1;
};

// Output is read until end of file before pclose, so the exit status is only taken after
// everything the child wrote has been collected.
Outcome run(const std::string& command) {
  Outcome result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// Wraps a string in single quotes for the shell. Each embedded quote closes the quoting, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// All tests in the suite share one temporary data folder. dir_ is created once in SetUpTestSuite
// and deleted with the folder in TearDownTestSuite.
class SearchCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why it is given the string's
    // writable buffer.
    std::string pattern = (fs::temp_directory_path() / "calvero-cli-search-XXXXXX").string();
    dir_ = new fs::path(::mkdtemp(pattern.data()));
    // Every later test searches the sample matters this run seeds. If seeding fails, the suite's
    // setup fails here.
    ASSERT_EQ(calvero("open --workspace sample").status, 0);  // seeds the sample matters
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
  }

  // `calvero {words} --data-dir {dir}`, standard error with standard output.
  static Outcome calvero(const std::string& words) {
    // Unsetting both display variables and pointing the session bus at a missing socket leaves
    // calvero with no display and no keyring. --data-dir is appended after the words so no test
    // has to name the folder.
    return run("env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " +
               quoted(CALVERO_EXE) + " " + words + " --data-dir " + quoted(dir_->string()) + " 2>&1");
  }

  static fs::path* dir_;
};

fs::path* SearchCommandTest::dir_ = nullptr;

TEST_F(SearchCommandTest, ListsThePlacesFoundWithTheMatchesInBrackets) {
  // The misspelt surname still finds the party through the "fuzzy" basis. It is the only place
  // found, hence "1 place".
  const Outcome found = calvero("search 'Maribel Ortga' --workspace sample");
  EXPECT_EQ(found.status, 0) << found.out;
  EXPECT_EQ(found.out,
            "CV-2026-0019  Ortega — slip and fall, Doral\n"
            "    party (fuzzy): [Maribel Ortega]\n"
            "1 place\n");

  // The bare digits are expected to match the stored number written as "(786) 555-0112".
  const Outcome phone = calvero("search 7865550112 --workspace sample");
  EXPECT_EQ(phone.status, 0) << phone.out;
  // Only the first two lines are compared. The inner find gives the end of line one, the outer
  // find gives the end of line two, and the +1 keeps that newline.
  EXPECT_EQ(phone.out.substr(0, phone.out.find('\n', phone.out.find('\n') + 1) + 1),
            "CV-2026-0019  Ortega — slip and fall, Doral\n"
            "    phone: [(786) 555-0112]\n");
}

TEST_F(SearchCommandTest, WritesTheHitsAsJson) {
  const Outcome found = calvero("search 'wet floor' --json --workspace sample");
  ASSERT_EQ(found.status, 0) << found.out;
  const Json hits = Json::parse(found.out);
  ASSERT_EQ(hits.size(), 1u) << found.out;
  EXPECT_EQ(hits[0]["no"], "CV-2026-0019");
  EXPECT_EQ(hits[0]["field"], "summary");
  EXPECT_EQ(hits[0]["snippet"], "Maribel Ortega slipped on a wet floor at a Doral grocery store and fractured her wrist.");
  // Marks are start and end positions with the end exclusive: 28 to 31 covers "wet" and 32 to 37
  // covers "floor".
  EXPECT_EQ(hits[0]["marks"], Json::parse("[[28, 31], [32, 37]]"));
  // A hit outside the transcript carries no "line" key at all.
  EXPECT_FALSE(hits[0].contains("line"));
}

// The cases run from a query with nothing searchable in it, through operator-like text, to an
// over-long query and a missing one. Each case is checked on both exit status and exact output.
TEST_F(SearchCommandTest, AnswersEmptyHostileAndLongQueriesPlainly) {
  const struct {
    std::string words;
    int status;
    const char* out;
  } cases[] = {
      {"search '\"' --workspace sample", 0, "Nothing to search for: type a word, a name or a number.\n"},
      {"search '*' --json --workspace sample", 0, "[]\n"},
      {"search 'NEAR(' --workspace sample", 0, "No matches for \"NEAR(\".\n"},
      {"search - --workspace sample", 0, "Nothing to search for: type a word, a name or a number.\n"},
      {"search " + quoted(std::string(10240, 'x')) + " --workspace sample", 1,
       "calvero: A search can be at most 200 characters long; shorten it and search again.\n"},
      {"search --workspace sample", 2,
       "calvero: usage: calvero search QUERY [--json] [--data-dir DIR] [--workspace W]\n"},
  };
  for (const auto& c : cases) {
    const Outcome answered = calvero(c.words);
    EXPECT_EQ(answered.status, c.status) << c.words.substr(0, 80);
    EXPECT_EQ(answered.out, c.out) << c.words.substr(0, 80);
  }
}

TEST_F(SearchCommandTest, ChecksANameBeforeTheCall) {
  const Outcome checked = calvero("conflicts check 'Curtis Hale' --workspace sample");
  EXPECT_EQ(checked.status, 0) << checked.out;
  // The given name matches its nickname form at 0.92. The match is reported as adverse because the
  // prospective client appears as a witness in that matter.
  EXPECT_EQ(checked.out,
            "Checked \"Curtis Hale\" (prospective client) against 5 matters: 1 match.\n"
            "  CV-2026-0019  Ortega — slip and fall, Doral\n"
            "    Curt Hale, witness there · Adverse match · nickname 0.92\n"
            "    \"Curtis\" and \"Curt\" are the same given name; same surname. Curtis Hale is the firm's client "
            "here; in CV-2026-0019 they are the witness.\n"
            "Nothing was stored.\n");

  // With --company and --other-side, punctuation variants of a company name still match. The
  // company's role as the firm's client in that matter is flagged adverse.
  const Outcome company =
      calvero("conflicts check 'Quillmoor Freight L.L.C.' --company --other-side --json --workspace sample");
  ASSERT_EQ(company.status, 0) << company.out;
  const Json answer = Json::parse(company.out);
  EXPECT_EQ(answer["checked"], 5);
  ASSERT_EQ(answer["matches"].size(), 1u);
  EXPECT_EQ(answer["matches"][0]["matchedName"], "Quillmoor Freight, LLC");
  EXPECT_EQ(answer["matches"][0]["role"], "client");
  EXPECT_EQ(answer["matches"][0]["adverse"], true);

  const Outcome phone = calvero("conflicts check 'D. W.' --phone '+1 305.555.0147' --json --workspace sample");
  ASSERT_EQ(phone.status, 0) << phone.out;
  // A phone in another format matches through the "phone" basis, even though the initials alone
  // would not.
  EXPECT_EQ(Json::parse(phone.out)["matches"][0]["basis"], "phone");

  EXPECT_EQ(calvero("conflicts check 'Ingrid Lindqvist' --workspace sample").out,
            "Checked \"Ingrid Lindqvist\" (prospective client) against 5 matters: no matches.\n"
            "Nothing was stored.\n");
  // A check without a name, or an unknown conflicts subcommand, is a usage error with status 2. A
  // blank name reaches the check and fails with status 1.
  EXPECT_EQ(calvero("conflicts check --workspace sample").status, 2);
  EXPECT_EQ(calvero("conflicts list Ana --workspace sample").status, 2);
  const Outcome blank = calvero("conflicts check '  ' --workspace sample");
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.out, "calvero: Enter a name, a phone number or an e-mail address to check.\n");
}

}  // namespace
