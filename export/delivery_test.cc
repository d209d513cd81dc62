/*
 * Tests delivery against a throwaway home folder made fresh for each test, with an "outside"
 * folder beside it. Each test fills the fixture's env_ map, reads UserFolders from it through
 * folders(), builds a FileScope from those folders, and then checks folder lookup, scope matching,
 * replacing writes, deliverFile's name checks and error texts, file URIs and ZIP timestamps.
 * folders() reads env_ again on every call, so a test can change a variable between two calls and
 * see the effect. Refusals are proved by comparing a snapshot of the whole temporary tree taken
 * before and after.
 */
#include "export/delivery.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace calvero {
namespace {

namespace fs = std::filesystem;

// A missing file leaves the stream failed and yields an empty string. The extra parentheses keep
// the declaration from being read as a function declaration.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Parent folders are made first, so a test can put a file at any depth.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every path below `root`, to see that a refused call changed nothing.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // The iterator does not follow directory links by default, so a link to outside_ is listed as
  // one entry and the files behind it are not listed through it.
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().string());
  return out;
}

// The span points into `s` and is not a copy. A temporary string passed straight into a call lives
// until that statement ends, which is long enough.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A fresh home folder under /tmp with an "outside" folder beside it.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X's in place, so the buffer must be writable. A failure in
    // SetUp stops the test before it uses root_.
    std::string pattern = (fs::temp_directory_path() / "calvero-delivery-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    fs::create_directories(home_);
    fs::create_directories(outside_);
    // Only HOME and XDG_CONFIG_HOME are set, so every other folder takes its default below home_,
    // and the user-dirs.dirs file a test writes is looked up inside home_.
    env_["HOME"] = home_.string();
    env_["XDG_CONFIG_HOME"] = (home_ / ".config").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  EnvLookup env() const {
    // The lookup captures a copy of env_, so a change made to env_ after env() returns is not seen
    // by it; folders() takes a new copy each time.
    return [env = env_](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  UserFolders folders() const {
    auto f = userFolders(env());
    EXPECT_TRUE(f.has_value());
    // On failure the test is marked failed and goes on with empty folders instead of crashing.
    return f ? *f : UserFolders{};
  }

  fs::path root_, home_, outside_;
  std::map<std::string, std::string> env_;
};

TEST_F(DeliveryTest, DocumentsFolderComesFromTheEnvironmentThenUserDirsThenTheDefault) {
  EXPECT_EQ(folders().documents, home_ / "Documents");
  EXPECT_EQ(folders().desktop, home_ / "Desktop");
  EXPECT_EQ(folders().app_config, home_ / ".config" / "org.veltrix.calvero");
  EXPECT_EQ(folders().app_log, home_ / ".local" / "share" / "org.veltrix.calvero" / "logs");

  // Covers a comment line, $HOME expansion, a value with a space, escaped quotes, and a repeated
  // key in which the later line wins ("Old" is replaced).
  writeText(home_ / ".config" / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/\"\n"
            "XDG_DOWNLOAD_DIR=\"/srv/down loads\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente \\\"A\\\"\"\n");
  EXPECT_EQ(folders().documents, home_ / "Dokumente \"A\"");
  EXPECT_EQ(folders().downloads, fs::path("/srv/down loads"));
  EXPECT_EQ(folders().desktop, home_ / "Desktop");  // "$HOME/" switches the folder off

  env_["XDG_DOCUMENTS_DIR"] = (root_ / "docs").string();
  EXPECT_EQ(folders().documents, root_ / "docs");
  env_["XDG_DOCUMENTS_DIR"] = "relative/docs";  // not a folder name: the file's value stands
  EXPECT_EQ(folders().documents, home_ / "Dokumente \"A\"");
}

// A second call must return the same path and change nothing, so kept.txt survives and no file or
// folder is added.
TEST_F(DeliveryTest, DeliverablesFolderIsCreatedOnceAndThenReturnedAsItIs) {
  auto dir = deliverablesDir(folders());
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  EXPECT_EQ(*dir, home_ / "Documents" / "Calvero");
  EXPECT_TRUE(fs::is_directory(*dir));
  writeText(*dir / "kept.txt", "kept");
  const auto before = tree(root_);
  auto again = deliverablesDir(folders());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *dir);
  EXPECT_EQ(tree(root_), before);

  // A regular file at the documents path makes creating the subfolder below it fail, and the
  // failure comes back as an error value.
  writeText(root_ / "blocked", "a file where the folder should be");
  env_["XDG_DOCUMENTS_DIR"] = (root_ / "blocked").string();
  EXPECT_FALSE(deliverablesDir(folders()).has_value());
}

// link-out leads out of Documents. The documents folder is set to Linked, a link to real-docs, so
// the given base and the resolved base of that pattern differ.
TEST_F(DeliveryTest, ScopeMatchesNormalisedPathsAndRefusesEscapes) {
  fs::create_directories(home_ / "Documents" / "Calvero");
  fs::create_symlink(outside_, home_ / "Documents" / "link-out");
  fs::create_directories(root_ / "real-docs");
  fs::create_symlink(root_ / "real-docs", home_ / "Linked");
  env_["XDG_DOCUMENTS_DIR"] = (home_ / "Linked").string();
  const FileScope scope = FileScope::standard(folders());
  // Traces: "Calvero/../x.zip" normalises to Documents/x.zip, still inside, while
  // "Documents/../../outside/x.zip" normalises to outside_/x.zip and is refused. A relative path
  // is never allowed.
  struct {
    fs::path path;
    bool allowed;
  } cases[] = {
      {home_ / "Documents" / "Calvero" / "CV-1" / "x.zip", true},
      {home_ / "Documents" / "Calvero" / ".." / "x.zip", true},
      {home_ / "Documents" / "Calvero" / "." / "x.zip", true},
      {home_ / ".config" / "org.veltrix.calvero", true},
      {home_ / "notes.txt", true},
      {home_ / "Linked" / "Calvero" / "x.zip", true},  // a Documents folder that is a link still works
      {home_, false},                                   // everything in the home folder, not the folder itself
      {outside_ / "x.zip", false},
      {home_ / "Documents" / ".." / ".." / "outside" / "x.zip", false},
      {home_ / "Documents" / "link-out" / "x.zip", false},
      {fs::path("/etc/passwd"), false},
      {fs::path("Documents/x.zip"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
  EXPECT_EQ(scope.check(outside_ / "x").error().code, ErrorCode::kInvalidArgument);

  FileScope levels;
  levels.allow(root_, "*/x");
  EXPECT_TRUE(levels.allows(root_ / "a" / "x"));
  EXPECT_FALSE(levels.allows(root_ / "a" / "b" / "x"));
  EXPECT_FALSE(levels.allows(root_ / "x"));
  // A "**" in the middle of the tail matches zero levels (deep/y) as well as several; the
  // at-least-one rule applies only when "**" ends the tail.
  levels.allow(root_, "deep/**/y");
  EXPECT_TRUE(levels.allows(root_ / "deep" / "y"));
  EXPECT_TRUE(levels.allows(root_ / "deep" / "a" / "b" / "y"));
}

TEST_F(DeliveryTest, WritesReplaceWholeFilesAndLeaveNoTemporaryBehind) {
  const FileScope scope = FileScope::standard(folders());
  const fs::path folder = home_ / "Documents" / "Calvero";
  ASSERT_TRUE(makeFolders(scope, folder).has_value());
  const fs::path file = folder / "bundle.zip";
  // A 5000-byte file followed by "short" shows the old file is replaced whole: an in-place
  // overwrite would leave a tail of 'a's. The tree check shows no temporary file is left beside
  // it.
  ASSERT_TRUE(writeFileReplacing(scope, file, bytesOf(std::string(5000, 'a'))).has_value());
  ASSERT_TRUE(writeFileReplacing(scope, file, bytesOf("short")).has_value());
  EXPECT_EQ(readFile(file), "short");
  EXPECT_EQ(tree(folder), std::set<std::string>{file.string()});
  // Client files are the user's alone, whatever the umask.
  const mode_t before = ::umask(0);
  ASSERT_TRUE(writeFileReplacing(scope, file, bytesOf("again")).has_value());
  ::umask(before);
  // With the umask cleared, only permissions set by the write itself can produce 0600.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DeliveryTest, RefusedWritesTouchNothing) {
  const FileScope scope = FileScope::standard(folders());
  fs::create_directories(home_ / "Documents");
  fs::create_symlink(outside_, home_ / "Documents" / "link-out");
  writeText(outside_ / "target.txt", "original");
  // innocent.zip lies inside Documents but is a link to target.txt, so a write that followed the
  // link would change the outside file.
  fs::create_symlink(outside_ / "target.txt", home_ / "Documents" / "innocent.zip");
  const auto before = tree(root_);
  const fs::path refused[] = {
      outside_ / "new.zip",
      home_ / "Documents" / ".." / ".." / "outside" / "new.zip",
      home_ / "Documents" / "link-out" / "new.zip",
      home_ / "Documents" / "innocent.zip",  // a link to a file outside
  };
  // Each path is tried both as a file to write and as the parent of a folder to create.
  for (const fs::path& path : refused) {
    EXPECT_FALSE(writeFileReplacing(scope, path, bytesOf("x")).has_value()) << path;
    EXPECT_FALSE(makeFolders(scope, path / "sub").has_value()) << path;
  }
  EXPECT_EQ(tree(root_), before);
  EXPECT_EQ(readFile(outside_ / "target.txt"), "original");
}

TEST_F(DeliveryTest, DeliverFileSavesIntoTheSubfolderAndRefusesNamesThatLeaveIt) {
  const UserFolders f = folders();
  const FileScope scope = FileScope::standard(f);
  // deliverablesDir creates the folder under Documents, which the scope allows.
  const fs::path dir = *deliverablesDir(f);
  auto saved = deliverFile(scope, dir, "CV-2026-0019 Ortega \u2014 matter bundle.zip", bytesOf("zip 1"),
                           "CV-2026-0019", false);
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(*saved, dir / "CV-2026-0019" / "CV-2026-0019 Ortega \u2014 matter bundle.zip");
  // The same name a second time returns the same path with the new contents.
  auto again = deliverFile(scope, dir, "CV-2026-0019 Ortega \u2014 matter bundle.zip", bytesOf("zip 2"),
                           "CV-2026-0019", false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *saved);
  EXPECT_EQ(readFile(*saved), "zip 2");

  auto plain = deliverFile(scope, dir, "Firm \u2014 all matters.zip", bytesOf("all"), std::nullopt, false);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, dir / "Firm \u2014 all matters.zip");

  const auto before = tree(root_);
  struct {
    std::string name;
    std::optional<std::string> subfolder;
  } bad[] = {{"../x.zip", std::nullopt}, {"a/b.zip", std::nullopt}, {"", std::nullopt}, {"..", std::nullopt},
             {"x.zip", ".."},            {"x.zip", "../.."},         {"x.zip", ""}};
  // Names that climb out (".."), contain a separator, or are empty are refused, and so are such
  // subfolders. The tree check shows that nothing was created before the refusal.
  for (const auto& c : bad) {
    EXPECT_FALSE(deliverFile(scope, dir, c.name, bytesOf("x"), c.subfolder, false).has_value())
        << c.name << " in " << c.subfolder.value_or("(none)");
  }
  EXPECT_EQ(tree(root_), before);

  // When the subfolder cannot be made, the error names it and why, not the
  // file the write could then not find a folder for.
  const fs::path filed = home_ / "Documents" / "Filed";
  // A regular file at the folder's path makes creating the subfolder fail with ENOTDIR, whose
  // system text is "Not a directory".
  writeText(filed, "a file where the deliverables folder should be");
  auto blocked = deliverFile(scope, filed, "x.zip", bytesOf("x"), "CV-2026-0019", false);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message, "cannot create " + (filed / "CV-2026-0019").string() + ": Not a directory");

  // A deliverables folder outside the scope is refused as a whole.
  EXPECT_FALSE(deliverFile(scope, outside_, "x.zip", bytesOf("x"), "CV-1", false).has_value());
  EXPECT_FALSE(fs::exists(outside_ / "CV-1"));

  // A file streamed into place that fails halfway leaves nothing behind,
  // and the one it would have replaced as it was.
  const auto kept = tree(root_);
  // The writer puts 7 bytes into the temporary file and then fails. Its error comes back with its
  // message unchanged, no temporary file remains, and the earlier file still reads "all".
  auto failed = deliverFileWith(
      scope, dir, "Firm \u2014 all matters.zip",
      [](int fd) -> Status {
        // ::write returns how many bytes it wrote; a short write is reported as its own error.
        if (::write(fd, "PK half", 7) != 7) return makeError(ErrorCode::kInternal, "write");
        return makeError(ErrorCode::kUnavailable, "No space left on device");
      },
      std::nullopt, false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "No space left on device");
  EXPECT_EQ(tree(root_), kept);
  EXPECT_EQ(readFile(*plain), "all");
}

// A space becomes %20, a comma %2C and an apostrophe %27; é is two UTF-8 bytes (%C3%A9) and the
// dash three. "_", "~", ".", "-" and "/" stay as they are.
TEST(FileUri, EncodesEverythingButPlainCharacters) {
  EXPECT_EQ(fileUri("/home/ana/Documents/Calvero/CV-1/a b,c'd\u00E9 \u2014 x_~.zip"),
            "file:///home/ana/Documents/Calvero/CV-1/a%20b%2Cc%27d%C3%A9%20%E2%80%94%20x_~.zip");
}

TEST(LocalZipTimestamp, IsTheLocalClockOfTheInstant) {
  // The old value is copied before setenv, because setenv may invalidate the pointer getenv
  // returned.
  const char* old = getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZ", "America/New_York", 1);
  // tzset makes the C library read the new TZ before the conversion.
  tzset();
  // The instant is 02:05 UTC. New York standard time is five hours behind, so the local clock
  // reads 21:05 on the day before, which gives day 5 and hour 21.
  const ZipTimestamp t = localZipTimestamp(1741226700000);  // 2025-03-06T02:05:00.000Z
  EXPECT_EQ(t.year, 2025);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 21);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 0);
  // The zone is restored so that later tests in the same process keep the original local time.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace calvero
