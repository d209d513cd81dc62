// Golden tests of `calvero transcript`: run the built binary on the example
// call and on a file that does not exist.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/intake/word_test_files.h"

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

// Runs `command` through the shell and collects its standard output.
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

const std::string kExe = CALVERO_EXE;
const std::string kExample = std::string(CALVERO_SOURCE_DIR) + "/examples/slip-and-fall.vtt";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST(TranscriptCommand, RendersTheExampleCall) {
  const char* expected =
      "  1  [0:00] Intake line: Thank you for calling the firm's intake line. Can I have your "
      "full name, please?\n"
      "  2  [0:05] Caller: My name is Dana Whitfield.\n"
      "  3  [0:08] Intake line: What's the best phone number to reach you?\n"
      "  4  [0:11] Caller: It's 786-555-0112.\n"
      "  5  [0:15] Intake line: Can you tell me what happened?\n"
      "  6  [0:19] Caller: I slipped on a wet floor at the Harbor Grocery on Biscayne Boulevard "
      "last Tuesday. There was no sign and I fell hard on my back.\n"
      "  7  [0:31] Intake line: Were you hurt? Have you seen a doctor?\n"
      "  8  [0:35] Caller: I hurt my back and my wrist is fractured. I went to the emergency room "
      "at Jackson Memorial the same night.\n"
      "  9  [0:44] Intake line: What is the best time to call you back?\n"
      " 10  [0:48] Caller: Weekday mornings before ten.\n";
  const Outcome from_file = run(quoted(kExe) + " transcript render " + quoted(kExample));
  EXPECT_EQ(from_file.status, 0);
  EXPECT_EQ(from_file.out, expected);

  const Outcome from_stdin = run(quoted(kExe) + " transcript render - < " + quoted(kExample));
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(from_stdin.out, expected);
}

// A Word file is read as the document's text, by both commands that read a
// transcript file; a ZIP archive with no document in it is refused.
TEST(TranscriptCommand, ReadsWordFiles) {
  const std::string dir = ::testing::TempDir();
  const std::string word = dir + "/call.docx";
  const std::string other = dir + "/notes.zip";
  std::ofstream(word, std::ios::binary) << calvero::testing::wordFileOfLines(
      "Intake line: Can I have your full name?\nCaller: My name is Dana Whitfield.");
  std::ofstream(other, std::ios::binary) << calvero::testing::zipArchive({{"notes.txt", "Caller: hi"}});

  const Outcome rendered = run(quoted(kExe) + " transcript render " + quoted(word));
  EXPECT_EQ(rendered.status, 0);
  EXPECT_EQ(rendered.out,
            "  1  Intake line: Can I have your full name?\n"
            "  2  Caller: My name is Dana Whitfield.\n");
  const Outcome analysed =
      run(quoted(kExe) + " analyse --start 2026-06-03T14:00:00Z --zone America/New_York " + quoted(word));
  EXPECT_EQ(analysed.status, 0);
  EXPECT_NE(analysed.out.find("Dana Whitfield"), std::string::npos) << analysed.out;

  EXPECT_EQ(run(quoted(kExe) + " transcript parse " + quoted(other) + " 2>/dev/null").status, 1);
}

TEST(TranscriptCommand, ParsesTheExampleCallAsJson) {
  const Outcome result = run(quoted(kExe) + " transcript parse " + quoted(kExample));
  EXPECT_EQ(result.status, 0);
  const std::string head =
      "[\n"
      "  {\n"
      "    \"speaker\": \"agent\",\n"
      "    \"text\": \"Thank you for calling the firm's intake line. Can I have your full name, "
      "please?\",\n"
      "    \"t\": 0,\n"
      "    \"n\": 1\n"
      "  },\n"
      "  {\n"
      "    \"speaker\": \"caller\",\n"
      "    \"text\": \"My name is Dana Whitfield.\",\n"
      "    \"t\": 5.5,\n"
      "    \"n\": 2\n"
      "  },\n";
  const std::string tail =
      "  {\n"
      "    \"speaker\": \"caller\",\n"
      "    \"text\": \"Weekday mornings before ten.\",\n"
      "    \"t\": 48.5,\n"
      "    \"n\": 10\n"
      "  }\n"
      "]\n";
  ASSERT_GE(result.out.size(), head.size() + tail.size());
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
}

TEST(TranscriptCommand, LineWithoutTimeHasNoTField) {
  const Outcome result = run("printf 'Agent: Hello' | " + quoted(kExe) + " transcript parse -");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "[\n  {\n    \"speaker\": \"agent\",\n    \"text\": \"Hello\",\n    \"n\": 1\n  }\n]\n");
}

TEST(TranscriptCommand, MissingFileIsOneLineOnStandardError) {
  const std::string missing = std::string(CALVERO_SOURCE_DIR) + "/examples/no-such-call.vtt";
  const Outcome quiet = run(quoted(kExe) + " transcript parse " + quoted(missing) + " 2>/dev/null");
  EXPECT_NE(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");

  const Outcome errors = run(quoted(kExe) + " transcript render " + quoted(missing) + " 2>&1 >/dev/null");
  EXPECT_NE(errors.status, 0);
  EXPECT_EQ(errors.out, "calvero: cannot read " + missing + "\n");
}

TEST(TranscriptCommand, UnknownSubcommandIsRefused) {
  const Outcome result = run(quoted(kExe) + " transcript show " + quoted(kExample) + " 2>&1");
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "calvero: usage: calvero transcript parse|render FILE|-\n");
}

}  // namespace
