// Golden tests of `calvero firm` and `calvero pull` on a temporary data
// folder. The binary runs without a session bus, or inside a private one
// with a throw-away keyring (scripts/with-session-keyring), so the keyring
// of the person running the tests is never reached.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string out;  // standard output, and standard error when asked for
  int status = -1;
};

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

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class FirmCommandTest : public ::testing::Test {
 protected:
  FirmCommandTest() {
    std::string pattern = (fs::temp_directory_path() / "calvero-cli-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~FirmCommandTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // `calvero {words} --data-dir {dir}`, without a keyring or a display.
  Outcome calvero(const std::string& words, const std::string& stdin_text = "") {
    return run("printf '%s' " + quoted(stdin_text) +
               " | env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " +
               quoted(CALVERO_EXE) + " " + words + " --data-dir " + quoted(dir_.string()) +
               " 2>&1");
  }

  // The same inside a private session keyring; standard output only.
  Outcome inKeyring(const std::string& words, const std::string& stdin_text = "") {
    return run("printf '%s' " + quoted(stdin_text) + " | " +
               quoted(std::string(CALVERO_SOURCE_DIR) + "/scripts/with-session-keyring") + " " +
               quoted(CALVERO_EXE) + " " + words + " --data-dir " + quoted(dir_.string()));
  }

  fs::path dir_;
};

TEST_F(FirmCommandTest, ShowsTheDefaultProfileWithoutItsSecret) {
  const Outcome shown = calvero("firm show");
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out,
            "{\n"
            "  \"id\": \"firm\",\n"
            "  \"name\": \"Your firm\",\n"
            "  \"state\": \"FL\",\n"
            "  \"areas\": [\n"
            "    \"personal-injury\",\n"
            "    \"family\",\n"
            "    \"criminal\",\n"
            "    \"immigration\"\n"
            "  ],\n"
            "  \"serviceStates\": [\n"
            "    \"FL\"\n"
            "  ],\n"
            "  \"timezone\": \"America/New_York\",\n"
            "  \"intakeLine\": null,\n"
            "  \"hasSecret\": false\n"
            "}\n");
}

TEST_F(FirmCommandTest, SetEditsAndSavesTheProfile) {
  const Outcome set =
      calvero("firm set --name 'Harbor & Vale, PLLC' --state ga --zone America/Chicago");
  EXPECT_EQ(set.status, 0) << set.out;
  const Outcome shown = calvero("firm show");
  EXPECT_EQ(set.out, shown.out);
  EXPECT_NE(shown.out.find("\"name\": \"Harbor & Vale, PLLC\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"state\": \"GA\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"serviceStates\": [\n    \"GA\"\n  ]"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"timezone\": \"America/Chicago\""), std::string::npos) << shown.out;
}

TEST_F(FirmCommandTest, RefusesWhatCannotBeSaved) {
  struct Case {
    const char* words;
    const char* message;
    int status;  // 2: the command line itself is wrong
  } cases[] = {
      {"firm set --zone Mars/Base",
       "calvero: Unknown time zone \"Mars/Base\": use a zone name such as America/New_York\n", 1},
      {"firm set --secret hunter2",
       "calvero: the signing secret is read from standard input: use --secret-stdin\n", 2},
      {"firm set --state FLA", "calvero: the home state is at most two characters (such as FL)\n", 1},
      {"firm set --workspace sample --firm-key hv",
       "calvero: the sample workspace is not connected to a phone line\n", 1},
      {"firm", nullptr, 2},
      {"firm set", nullptr, 2},
  };
  for (const auto& c : cases) {
    const Outcome refused = calvero(c.words);
    EXPECT_EQ(refused.status, c.status) << c.words;
    if (c.message) {
      EXPECT_EQ(refused.out, c.message) << c.words;
    }
  }
  EXPECT_NE(calvero("firm show").out.find("\"timezone\": \"America/New_York\""), std::string::npos);
}

// Without a keyring the rest of the profile is saved and the secret kept
// nowhere; the command says so in plain words and fails.
TEST_F(FirmCommandTest, ASecretThatCannotBeKeptIsKeptNowhere) {
  const Outcome set = calvero("firm set --firm-key hv --secret-stdin", "s3cret\n");
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.out.find("calvero: No system keyring is running, so the signing secret can't be kept safely"),
            std::string::npos)
      << set.out;
  EXPECT_NE(set.out.find("\"firmKey\": \"hv\""), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("\"hasSecret\": false"), std::string::npos) << set.out;
  EXPECT_EQ(set.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(set.out.find("dbus"), std::string::npos) << set.out;
}

// An intake line's secret lives in the keyring. Where the keyring answers
// without one, the line is not connected; where no keyring can be reached,
// that is what the profile and the pull say, and they fail.
TEST_F(FirmCommandTest, SaysWhenTheKeyringCannotBeRead) {
  const Outcome set = inKeyring("firm set --firm-key hv --secret-stdin", "s3cret\n");
  ASSERT_EQ(set.status, 0) << set.out;
  EXPECT_NE(set.out.find("\"hasSecret\": true"), std::string::npos) << set.out;

  // Another session's keyring, which never held the secret.
  const Outcome fresh = inKeyring("firm show");
  EXPECT_EQ(fresh.status, 0);
  EXPECT_NE(fresh.out.find("\"firmKey\": \"hv\""), std::string::npos) << fresh.out;
  EXPECT_NE(fresh.out.find("\"hasSecret\": false"), std::string::npos) << fresh.out;

  for (const char* words : {"firm show", "pull"}) {
    const Outcome refused = calvero(words);
    EXPECT_EQ(refused.status, 1) << words;
    EXPECT_EQ(refused.out.rfind("calvero: The system keyring is not available: ", 0), 0u) << words << ": "
                                                                                          << refused.out;
    EXPECT_EQ(std::count(refused.out.begin(), refused.out.end(), '\n'), 1) << words << ": " << refused.out;
  }
}

TEST_F(FirmCommandTest, PullWithoutAnIntakeLineSendsNothing) {
  const Outcome pulled = calvero("pull");
  EXPECT_EQ(pulled.status, 0);
  EXPECT_EQ(pulled.out,
            "The intake line is not connected: set a firm key and a signing secret with calvero "
            "firm set.\n");
}

}  // namespace
