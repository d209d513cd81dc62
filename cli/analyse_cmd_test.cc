// Golden tests of `calvero analyse` and `calvero build`: run the built binary
// on the example call, the example intake and firm, and on bad input.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/records/records.h"

namespace {

namespace fs = std::filesystem;
using calvero::Json;

// The outcome of one shell command; status stays -1 when the pipe could not be opened or the
// process did not exit normally, since run sets it only through WIFEXITED.
struct Outcome {
  std::string out;
  int status = -1;
};

// A data folder of the tests' own, so that no workspace of the user's is
// read or written (without --zone, analyse reads the firm's time zone).
struct OwnFolder {
  std::string path;
  OwnFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a mutable string
    // passed by data().
    std::string pattern = (fs::temp_directory_path() / "calvero-analyse-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~OwnFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const std::string& dataDir() {
  // A function-local static gives one folder for the whole test binary, made on first use and
  // removed when the program exits.
  static const OwnFolder folder;
  return folder.path;
}

// Runs `command` through the shell and collects its standard output.
Outcome run(const std::string& command) {
  Outcome result;
  // An assignment in front of a shell command sets that variable for that command alone, so each
  // run reads this folder whatever the process environment holds.
  const std::string in_own_folder = "CALVERO_DATA_DIR='" + dataDir() + "' " + command;
  FILE* pipe = popen(in_own_folder.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int raw = pclose(pipe);
  // pclose returns a wait status; WEXITSTATUS gives the exit code only when WIFEXITED holds, e.g.
  // 2 for a usage error.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The commands run with a data folder of their own, never the user's: the
// firm's time zone is read from a workspace there.
[[maybe_unused]] const bool kOwnDataFolder = [] {
  // Runs once during static initialisation and sets CALVERO_DATA_DIR for this process and every
  // child it starts; run's own prefix still applies to each command line.
  std::string pattern = ::testing::TempDir() + "/calvero-analyse-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr && ::setenv("CALVERO_DATA_DIR", pattern.c_str(), 1) == 0;
}();

const std::string kExe = quoted(CALVERO_EXE);
const std::string kExamples = std::string(CALVERO_SOURCE_DIR) + "/examples/";
const std::string kCall = quoted(kExamples + "slip-and-fall.vtt");
const std::string kIntake = quoted(kExamples + "intake.json");
const std::string kFirm = quoted(kExamples + "firm.json");

// Parses without exceptions: output that is not JSON gives a discarded value, which the tests
// check with is_discarded.
Json parsed(const Outcome& outcome) { return Json::parse(outcome.out, nullptr, false); }

// Standard error only, for commands that must fail with one line.
Outcome errorOf(const std::string& words) { return run(kExe + " " + words + " 2>&1 >/dev/null"); }

// `status` 2: the command line itself is wrong.
void expectOneLineError(const std::string& words, int status = 1) {
  // Redirections apply left to right: 2>&1 points standard error at the pipe, then >/dev/null
  // drops standard output, so out holds standard error only.
  const Outcome e = errorOf(words);
  EXPECT_EQ(e.status, status) << words;
  // rfind at position 0 tests that the text starts with the prefix that fail writes.
  EXPECT_EQ(e.out.rfind("calvero: ", 0), 0u) << words << ": " << e.out;
  // Exactly one newline: the whole message is one line.
  EXPECT_EQ(std::count(e.out.begin(), e.out.end(), '\n'), 1) << words << ": " << e.out;
  // A second run with standard error discarded checks that a refused command writes nothing to
  // standard output.
  EXPECT_TRUE(run(kExe + " " + words + " 2>/dev/null").out.empty()) << words;
}

TEST(AnalyseCommand, AnalysesTheExampleCall) {
  const Outcome result = run(kExe + " analyse " + kCall + " --start 2026-06-12T13:05:00.000Z");
  ASSERT_EQ(result.status, 0);
  // Two-space indentation.
  EXPECT_EQ(result.out.rfind("{\n  \"facts\": {\n    \"clientName\": \"Dana Whitfield\",\n", 0), 0u) << result.out;
  const Json a = parsed(result);
  ASSERT_FALSE(a.is_discarded());
  EXPECT_EQ(a["facts"]["clientName"], "Dana Whitfield");
  EXPECT_EQ(a["facts"]["clientNameCite"], Json::parse("[2]"));
  EXPECT_EQ(a["facts"]["phone"], "(786) 555-0112");
  EXPECT_EQ(a["facts"]["incidentType"], "Slip and fall (premises)");
  EXPECT_EQ(a["area"], "personal-injury");
  ASSERT_EQ(a["dates"].size(), 1u);
  // "last Tuesday", said on Friday, June 12, 2026.
  EXPECT_EQ(a["dates"][0]["kind"], "incident");
  // Friday June 12 minus three days is Tuesday June 9.
  EXPECT_EQ(a["dates"][0]["date"], "2026-06-09");
  EXPECT_EQ(a["parties"][0]["role"], "client");
  EXPECT_EQ(a["qa"].size(), 5u);

  // From standard input.
  const Outcome piped = run(kExe + " analyse - --start 2026-06-12T13:05:00.000Z < " + kCall);
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, result.out);

  // The zone gives the call's day: 8:00 UTC on Wednesday, June 10 is still
  // Tuesday in Honolulu, where last Tuesday is a week earlier.
  const std::string wednesday = kExe + " analyse " + kCall + " --start 2026-06-10T08:00:00.000Z";
  // Without --zone the firm's zone comes from the workspace in the tests' own data folder, and the
  // date is June 9.
  EXPECT_EQ(parsed(run(wednesday))["dates"][0]["date"], "2026-06-09");
  // Honolulu is UTC−10: 08:00 UTC on June 10 is 22:00 on Tuesday June 9 there, and the Tuesday
  // before that is June 2.
  EXPECT_EQ(parsed(run(wednesday + " --zone Pacific/Honolulu"))["dates"][0]["date"], "2026-06-02");
}

TEST(AnalyseCommand, RefusesWithOneLine) {
  // Each case stops at a different step: an unknown zone, an unreadable --start, no --start at all
  // (status 2) and a file that cannot be read.
  expectOneLineError("analyse " + kCall + " --start 2026-06-12T13:05:00.000Z --zone Mars/Olympus_Mons");
  expectOneLineError("analyse " + kCall + " --start yesterday");
  expectOneLineError("analyse " + kCall, 2);
  expectOneLineError("analyse /nonexistent/call.vtt --start 2026-06-12T13:05:00.000Z");
}

TEST(BuildCommand, BuildsTheExampleIntake) {
  const Outcome result = run(kExe + " build " + kIntake + " --firm " + kFirm +
                             " --number CV-2026-0001 --now 2026-06-13T02:00:00Z");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("{\n  \"id\": \"m_l01J0EXAMPLE0001_mqbnl7xc\",\n", 0), 0u) << result.out;
  const Json m = parsed(result);
  ASSERT_FALSE(m.is_discarded());
  EXPECT_EQ(m["no"], "CV-2026-0001");
  EXPECT_EQ(m["title"], "Ortega — slip and fall (premises), Doral");
  // createdAt is not the --now instant, while updatedAt is --now with milliseconds added:
  // 02:00:00Z becomes 02:00:00.000Z.
  EXPECT_EQ(m["createdAt"], "2026-06-13T01:09:30.000Z");
  EXPECT_EQ(m["updatedAt"], "2026-06-13T02:00:00.000Z");
  EXPECT_EQ(m["status"], "new");
  EXPECT_EQ(m["summaryParts"][0]["text"],
            "Maribel Ortega called the intake line at 9:05 PM on Friday, June 12, 2026 from (786) 555-0112.");
  EXPECT_EQ(m["summaryParts"][1]["text"],
            "A slip and fall (premises) on June 12, 2026 — at the grocery store on NW 36th Street, Doral.");
  EXPECT_EQ(m["nextAction"]["text"],
            "Call Maribel Ortega back at (786) 555-0112 to schedule the consultation (after 5).");
  EXPECT_EQ(m["nextAction"]["due"], "2026-06-15");
  EXPECT_EQ(m["qualification"]["decision"], "in");
  EXPECT_EQ(m["timeline"][0]["detail"], "14 transcript lines · 4 min · from (786) 555-0112");
  EXPECT_EQ(m["parties"][1]["id"], "m_l01J0EXAMPLE0001_mqbnl7xc-p2");
  EXPECT_TRUE(m["conflicts"].empty());
}

class BuildAgainstMatters : public ::testing::Test {
 protected:
  BuildAgainstMatters() {
    std::string pattern = (fs::temp_directory_path() / "calvero-build-XXXXXX").string();
    // Each test gets a fresh folder for the files it writes, removed again by the destructor.
    dir_ = ::mkdtemp(pattern.data());
  }
  ~BuildAgainstMatters() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary ofstream is flushed and closed at the end of the statement, before the path is
    // handed out.
    std::ofstream(path) << text;
    return quoted(path);
  }
  std::string dir_;
};

TEST_F(BuildAgainstMatters, TheSameCallTwiceKeepsBothAndFlagsTheName) {
  const Outcome first = run(kExe + " build " + kIntake + " --firm " + kFirm + " --number CV-2026-0001");
  ASSERT_EQ(first.status, 0);
  const Json stored = parsed(first);
  // Wrapping the one built matter in brackets gives the one-element list that --matters requires.
  const std::string matters = write("matters.json", "[" + first.out + "]");

  const Outcome second = run(kExe + " build " + kIntake + " --firm " + kFirm + " --matters " + matters +
                             " --number CV-2026-0002 --now 2026-06-13T02:00:00.000Z");
  ASSERT_EQ(second.status, 0);
  const Json m = parsed(second);
  // The same intake builds the same id, so the new matter gets the suffix -2 beside the stored
  // one.
  EXPECT_EQ(m["id"], stored["id"].get<std::string>() + "-2");
  ASSERT_FALSE(m["conflicts"].empty());
  EXPECT_EQ(m["conflicts"][0]["matterNo"], "CV-2026-0001");
  // The name conflict turns the next action into a review instead of the callback seen above.
  EXPECT_EQ(m["nextAction"]["text"].get<std::string>().rfind("Review ", 0), 0u) << m["nextAction"];
}

TEST_F(BuildAgainstMatters, RefusesWithOneLine) {
  const std::string not_json = write("bad.json", "{ not json");
  // Valid JSON but an object, so it fails the list check rather than the parser.
  const std::string not_list = write("object.json", "{}");
  const std::string bad_zone = write("firm.json", R"({"id": "f", "name": "F", "state": "FL", "areas": [],
      "serviceStates": ["FL"], "timezone": "Mars/Olympus_Mons", "intakeLine": null})");
  const std::string base = "build " + kIntake + " --firm " + kFirm + " --number CV-2026-0001";
  expectOneLineError(base + " --matters " + not_json);
  expectOneLineError(base + " --matters " + not_list);
  expectOneLineError(base + " --now soon");
  expectOneLineError("build " + kIntake + " --firm " + bad_zone + " --number CV-2026-0001");
  expectOneLineError("build " + not_json + " --firm " + kFirm + " --number CV-2026-0001");
  // The intake file given as --firm is valid JSON that the firm reader refuses.
  expectOneLineError("build " + kIntake + " --firm " + kIntake + " --number CV-2026-0001");
  // Without --number the command line itself is wrong, which gives status 2.
  expectOneLineError("build " + kIntake + " --firm " + kFirm, 2);
}

}  // namespace
