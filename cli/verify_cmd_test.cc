// Golden tests of `calvero calendar` and `calvero verify` on a temporary
// data folder: a call is added, its deadlines written as a calendar file,
// its bundle exported and then checked as exported, with a flipped byte,
// with an entry removed, with an entry added, and a file that is not a ZIP.
// Python's zipfile rewrites the bundles, as another tool would.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string out;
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

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class VerifyCommandTest : public ::testing::Test {
 protected:
  VerifyCommandTest() {
    std::string pattern = (fs::temp_directory_path() / "calvero-verify-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~VerifyCommandTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // `calvero {words} --data-dir {dir}` for the workspace commands.
  Outcome calvero(const std::string& words) {
    return run("env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " + quoted(CALVERO_EXE) + " " +
               words + " --data-dir " + quoted((dir_ / "data").string()) + " 2>&1");
  }
  Outcome verify(const fs::path& bundle) {
    return run(quoted(CALVERO_EXE) + " verify " + quoted(bundle.string()) + " 2>&1");
  }
  // Runs a Python script with the given (already quoted) arguments.
  Outcome python(const std::string& script, const std::string& args) {
    const fs::path file = dir_ / "script.py";
    std::ofstream(file) << script;
    return run("python3 " + quoted(file.string()) + " " + args + " 2>&1");
  }

  // A call added and its bundle exported; the bundle's path.
  fs::path exportedBundle() {
    const Outcome added = calvero("add-call " + quoted(std::string(CALVERO_SOURCE_DIR) + "/examples/slip-and-fall.vtt") +
                                  " --when 2026-05-02T14:00:00.000Z");
    EXPECT_EQ(added.status, 0) << added.out;
    const Outcome exported = calvero("export CV-2026-0001 --out " + quoted((dir_ / "out").string()));
    EXPECT_EQ(exported.status, 0) << exported.out;
    std::string path = exported.out;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }

  fs::path dir_;
};

TEST_F(VerifyCommandTest, AFreshBundleIsIntact) {
  const fs::path bundle = exportedBundle();
  const Outcome checked = verify(bundle);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out,
            "matter-file.pdf: ok\n"
            "transcript.pdf: ok\n"
            "transcript.txt: ok\n"
            "matter.json: ok\n"
            "deadlines.ics: ok\n"
            "manifest.json: ok \u2014 the manifest, listing 5 files\n"
            "Intact: all 5 files match the manifest.\n");
}

TEST_F(VerifyCommandTest, AFlippedByteIsCaughtAndNamed) {
  const fs::path bundle = exportedBundle();
  std::string bytes = fileText(bundle);
  const size_t at = bytes.find("transcript.txt");  // its local header; the data follows
  ASSERT_NE(at, std::string::npos);
  bytes[at + 20] ^= 0x01;
  const fs::path bad = dir_ / "flipped.zip";
  std::ofstream(bad, std::ios::binary) << bytes;
  const Outcome checked = verify(bad);
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("transcript.txt: damaged \u2014 the entry does not read back"), std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("matter.json: ok\n"), std::string::npos);
  EXPECT_NE(checked.out.find("\nNot intact: 1 damaged (of 5 files in the manifest).\n"), std::string::npos);
}

TEST_F(VerifyCommandTest, ARemovedAndAnAddedEntryAreNamed) {
  const fs::path bundle = exportedBundle();
  const fs::path fewer = dir_ / "fewer.zip";
  const fs::path more = dir_ / "more.zip";
  const Outcome rewritten = python(
      "import sys, zipfile\n"
      "src = zipfile.ZipFile(sys.argv[1])\n"
      "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as fewer, "
      "zipfile.ZipFile(sys.argv[3], 'w', zipfile.ZIP_DEFLATED) as more:\n"
      "  for info in src.infolist():\n"
      "    data = src.read(info)\n"
      "    if info.filename != 'transcript.txt': fewer.writestr(info.filename, data)\n"
      "    more.writestr(info.filename, data)\n"
      "  more.writestr('documents/invoice.pdf', b'%PDF added later')\n",
      quoted(bundle.string()) + " " + quoted(fewer.string()) + " " + quoted(more.string()));
  ASSERT_EQ(rewritten.status, 0) << rewritten.out;

  Outcome checked = verify(fewer);
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("transcript.txt: missing \u2014 listed in the manifest, not in the bundle\n"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("Not intact: 1 missing (of 5 files in the manifest).\n"), std::string::npos);

  checked = verify(more);
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("documents/invoice.pdf: extra \u2014 in the bundle, not in the manifest\n"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("Not intact: 1 extra (of 5 files in the manifest).\n"), std::string::npos);
}

TEST_F(VerifyCommandTest, AFileThatIsNotAZipAndOneThatIsNotThere) {
  const fs::path text = dir_ / "notes.zip";
  std::ofstream(text) << "These are not the bundle you are looking for.\n";
  Outcome checked = verify(text);
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "Not intact: this file is not a ZIP file, so it is not a Calvero bundle.\n");

  checked = verify(dir_ / "absent.zip");
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "calvero: cannot read " + (dir_ / "absent.zip").string() + ": No such file or directory\n");
  EXPECT_EQ(run(quoted(CALVERO_EXE) + " verify 2>&1").status, 2);
  EXPECT_EQ(run(quoted(CALVERO_EXE) + " verify a.zip b.zip 2>&1").status, 2);
}

TEST_F(VerifyCommandTest, CalendarWritesTheOpenMattersDeadlines) {
  exportedBundle();
  const fs::path ics = dir_ / "deadlines.ics";
  Outcome written = calvero("calendar --out " + quoted(ics.string()));
  EXPECT_EQ(written.status, 0) << written.out;
  EXPECT_EQ(written.out, ics.string() + "\n");
  const std::string text = fileText(ics);
  EXPECT_EQ(text.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
  EXPECT_NE(text.find("BEGIN:VEVENT\r\n"), std::string::npos);
  EXPECT_NE(text.find("DTSTART;VALUE=DATE:"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(ics.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // One matter, to standard output; into the deliverables folder without --out.
  Outcome one = calvero("calendar --matter CV-2026-0001 --out -");
  EXPECT_EQ(one.status, 0);
  // Nothing changed in between: the same event, byte for byte.
  EXPECT_EQ(one.out.substr(one.out.find("BEGIN:VEVENT")), text.substr(text.find("BEGIN:VEVENT")));
  const Outcome saved = run("env -u XDG_DOCUMENTS_DIR -u XDG_CONFIG_HOME HOME=" + quoted(dir_.string()) + " " +
                            quoted(CALVERO_EXE) + " calendar --matter CV-2026-0001 --data-dir " +
                            quoted((dir_ / "data").string()) + " 2>&1");
  EXPECT_EQ(saved.status, 0) << saved.out;
  EXPECT_EQ(saved.out, (dir_ / "Documents/Calvero/CV-2026-0001/CV-2026-0001 Whitfield \u2014 deadlines.ics").string() + "\n");

  EXPECT_EQ(calvero("calendar --matter CV-2099-0001 --out -").out,
            "calvero: no matter \"CV-2099-0001\" in the firm workspace\n");
  EXPECT_EQ(calvero("calendar extra").status, 2);
  EXPECT_EQ(calvero("calendar --sideways").status, 2);
  const Outcome sample = calvero("calendar --workspace sample --out -");
  EXPECT_EQ(sample.status, 1);
  EXPECT_EQ(sample.out, "calvero: No open matter has a candidate deadline to add to a calendar.\n");
}

}  // namespace
