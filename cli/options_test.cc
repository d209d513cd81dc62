// The command line's options, run on the built binary: every subcommand
// refuses an option it does not know, an option without its value and the
// wrong number of words, with one line on standard error and exit status 2,
// before it touches a workspace; the options it knows still work.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/records/records.h"

namespace {

namespace fs = std::filesystem;
using calvero::Json;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

const std::string kCall = std::string(CALVERO_SOURCE_DIR) + "/examples/slip-and-fall.vtt";

class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    std::string pattern = (fs::temp_directory_path() / "calvero-options-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    std::ofstream(dir_ / "call.mp3") << "ID3 a recording";
  }
  ~OptionsTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // `calvero {words}` in the test's folder, with its data folder inside it,
  // without a keyring or a display.
  Outcome calvero(const std::string& words) const {
    const fs::path err = dir_ / "stderr";
    const std::string command = "cd " + quoted(dir_.string()) +
                                " && env -u DISPLAY -u WAYLAND_DISPLAY "
                                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus CALVERO_DATA_DIR=data " +
                                quoted(CALVERO_EXE) + " " + words + " 2>" + quoted(err.string()) + " </dev/null";
    Outcome result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    std::ostringstream text;
    text << in.rdbuf();
    result.err = text.str();
    return result;
  }

  fs::path dir_;
};

TEST_F(OptionsTest, RefusesWhatASubcommandDoesNotTake) {
  struct Case {
    const char* words;
    const char* error;  // the whole line on standard error
  };
  const Case cases[] = {
      // Unknown and misspelt options.
      {"matters --bogus 1", "calvero: unknown option --bogus\n"},
      {"add-call call.txt --recordin call.mp3", "calvero: unknown option --recordin (did you mean --recording?)\n"},
      {"add-call call.txt --recording call.mp3 --recording-typ audio/mpeg",
       "calvero: unknown option --recording-typ (did you mean --recording-type?)\n"},
      {"serve --prot 8080 --no-open", "calvero: unknown option --prot (did you mean --port?)\n"},
      {"export-all --output out", "calvero: unknown option --output (did you mean --out?)\n"},
      {"transcript parse call.vtt --data-dir data", "calvero: unknown option --data-dir\n"},
      {"build intake.json --firm firm.json --number CV-2026-0001 --workspace firm",
       "calvero: unknown option --workspace\n"},
      {"firm set --secret hunter2", "calvero: the signing secret is read from standard input: use --secret-stdin\n"},
      // Missing values, and a value for a flag.
      {"add-call call.txt --when", "calvero: option --when needs a value\n"},
      {"add-call call.txt --recording --when 2026-06-12T13:05:00.000Z", "calvero: option --recording needs a value\n"},
      {"pull --workspace --data-dir data", "calvero: option --workspace needs a value\n"},
      {"analyse call.vtt --start", "calvero: option --start needs a value\n"},
      {"matters --json=yes", "calvero: option --json takes no value\n"},
      // The wrong number of words, or an option that goes with another.
      {"matters firm", "calvero: usage: calvero matters [--json] [--data-dir DIR] [--workspace W]\n"},
      {"open now", "calvero: usage: calvero open [--data-dir DIR] [--workspace W]\n"},
      {"show", "calvero: usage: calvero show NO|ID [--data-dir DIR] [--workspace W]\n"},
      {"transcript parse", "calvero: usage: calvero transcript parse|render FILE|-\n"},
      {"add-call call.txt --recording-type audio/mpeg",
       "calvero: usage: calvero add-call FILE [--when INSTANT] [--caller-number N] [--recording FILE "
       "[--recording-type TYPE]] [--anyway] [--data-dir DIR] [--workspace W]\n"},
      {"firm show --name Vale",
       "calvero: usage: calvero firm show | calvero firm set [--name N] [--state S] [--zone Z] [--firm-key K] "
       "[--secret-stdin]\n"},
      {"serve --port 70000", "calvero: --port takes a number from 0 to 65535\n"},
      // A store address that is not one, shown without its password.
      {"matters --store mysql://ana:s3cret@db.example/calvero",
       "calvero: \"mysql://ana@db.example/calvero\" is not a store address: a shared workspace's address starts "
       "with postgresql:// (such as postgresql://calvero@db.example/calvero)\n"},
      {"serve --no-open --store=/srv/calvero.sqlite3",
       "calvero: \"/srv/calvero.sqlite3\" is not a store address: a shared workspace's address starts with "
       "postgresql:// (such as postgresql://calvero@db.example/calvero)\n"},
      {"drop-tables", "calvero: unknown command \"drop-tables\" (see calvero --help)\n"},
  };
  for (const Case& c : cases) {
    const Outcome refused = calvero(c.words);
    EXPECT_EQ(refused.status, 2) << c.words;
    EXPECT_EQ(refused.err, c.error) << c.words;
    EXPECT_EQ(refused.out, "") << c.words;
  }
  // Refused before anything was opened or written.
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(OptionsTest, TheOptionsASubcommandTakesStillWork) {
  const std::string call = quoted(kCall);
  const Outcome added = calvero("add-call " + call +
                                " --when=2026-06-12T13:05:00.000Z --caller-number '(786) 555-0112'"
                                " --recording call.mp3 --recording-type audio/mpeg --workspace firm");
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("CV-2026-0001"), std::string::npos) << added.out;

  const Outcome listed = calvero("matters --json --data-dir data");
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Json matters = Json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(matters.is_array() && matters.size() == 1) << listed.out;

  const Outcome shown = calvero("show -- CV-2026-0001");
  ASSERT_EQ(shown.status, 0) << shown.err;
  const Json matter = Json::parse(shown.out, nullptr, false);
  ASSERT_EQ(matter["documents"].size(), 1u) << shown.out;
  EXPECT_EQ(matter["documents"][0]["name"], "call.mp3");
  EXPECT_EQ(matter["documents"][0]["type"], "audio/mpeg");

  const Outcome exported = calvero("export-all --out exports --workspace firm");
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out.rfind((dir_ / "exports").string(), 0), 0u) << exported.out;

  const Outcome help = calvero("add-call --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--recording-type TYPE"), std::string::npos) << help.out;
}

}  // namespace
