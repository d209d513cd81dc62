/*
 * Tests the ZIP writer by building archives and reading them back with the system's unzip and with
 * Python's zipfile, and by reading local and central headers byte by byte. buildZip is the
 * in-memory reference: the streaming and part-by-part tests require their archives to equal it
 * byte for byte. TempFile and run connect archives to the outside tools: a TempFile holds the
 * bytes in a file for the life of a test, and run returns a command's output and exit status.
 * MemorySink keeps a streamed archive in memory and can be told to fail once a size is passed.
 */
#include "export/zip_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "export/digest.h"

namespace calvero {
namespace {

// Seven seconds is odd, and the time is kept to two seconds, so readers see 13:05:06, as
// expectedLine expects. In MS-DOS form the time is (13 << 11) | (5 << 5) | 3 and the date is (46
// << 9) | (6 << 5) | 12, with 46 = 2026 − 1980.
constexpr ZipTimestamp kBuilt{2026, 6, 12, 13, 5, 7};

// Failures here are EXPECTs, not ASSERTs, so a test goes on and fails later at its own checks
// instead of stopping in the constructor.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes) {
    std::string pattern = "/tmp/calvero_zip_XXXXXX.zip";
    // A suffix length of 4 keeps ".zip" after the six X's that mkstemps replaces, so unzip sees
    // the usual extension.
    int fd = mkstemps(pattern.data(), 4);
    EXPECT_GE(fd, 0);
    path_ = pattern;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  // The file is removed when the test's TempFile goes out of scope, so each archive lives exactly
  // as long as the checks on it.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// pclose gives the wait status, so 0 means the command ran and exited with 0; -1 means the pipe
// never opened. Callers append 2>&1 so error text lands in the failure message.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

// Little-endian reads, as ZIP stores its fields; at + 1 (or at + 3 for get32) must lie inside b.
uint32_t get16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

// The test's own name-and-bytes pair, separate from ZipWriter's private Entry.
struct Entry {
  std::string name;
  std::string bytes;
};

// The same seed gives the same bytes, so an entry built twice (streamed and in memory) is
// identical. Random bytes do not shrink under deflate, so such entries fill their room up to
// deflate's bound.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::vector<Entry> sampleEntries() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Line " + std::to_string(i) + " of the transcript.\n";
  return {
      {"matter-file.pdf", "%PDF-1.4 small"},
      {"transcript.txt", text},
      {"documents/empty.txt", ""},
      {"documents/R\u00E9sum\u00E9 \u2014 \u65E5\u672C.pdf", "accented name"},
      {"documents/noise.bin", randomBytes(300000, 7)},
      {"manifest.json", "{\n  \"product\": \"Calvero\"\n}"},
  };
}

// On failure it returns empty bytes after the EXPECTs have failed, so the caller's comparison
// fails instead of crashing.
Bytes buildZip(const std::vector<Entry>& entries) {
  Result<ZipWriter> zip = ZipWriter::create(kBuilt);
  EXPECT_TRUE(zip.has_value());
  for (const Entry& e : entries) {
    Status status = zip->add(e.name, e.bytes);
    EXPECT_TRUE(status.has_value()) << e.name;
  }
  Result<Bytes> archive = std::move(*zip).finish();
  EXPECT_TRUE(archive.has_value());
  return archive.has_value() ? *archive : Bytes{};
}

// Python's zipfile reads the archive back: one line per entry with its name,
// header fields, time and the SHA-256 of its bytes.
std::string readBackWithPython(const std::string& path) {
  // The script goes through the shell inside double quotes, so it may hold single quotes only.
  // Fields are joined with "|" in the order expectedLine builds them.
  const std::string script =
      "import hashlib, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    for i in z.infolist():\n"
      "        data = z.read(i)\n"
      "        print(i.filename, i.flag_bits, i.create_version, i.create_system, i.extract_version,\n"
      "              i.compress_type, i.external_attr, len(i.extra), len(i.comment),\n"
      "              '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, hashlib.sha256(data).hexdigest(),\n"
      "              sep='|')\n";
  int status = 0;
  // The path is appended unquoted; the mkstemp paths used here have no spaces.
  std::string out = run("python3 -c \"" + script + "\" " + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Fields in script order: flags, made-by version 20, system 3 (Unix), needed version 20, method 8,
// external attributes 0o100600 << 16 = 2172649472, no extra, no comment, then the time. The digest
// is dereferenced, so sha256Hex must succeed.
std::string expectedLine(const Entry& e, int flags) {
  Result<std::string> digest = sha256Hex(e.bytes);
  // Made by 2.0 on Unix (3); a regular file, 0600 (0o100600 << 16).
  return e.name + "|" + std::to_string(flags) + "|20|3|20|8|2172649472|0|0|2026-06-12 13:05:06|" + *digest +
         "\n";
}

TEST(ZipWriter, ArchiveReadsBackByteExact) {
  const std::vector<Entry> entries = sampleEntries();
  TempFile file(buildZip(entries));

  int status = 0;
  // unzip -t decompresses every entry and checks its CRC; the Python read then checks names,
  // header fields, times and contents in archive order.
  std::string out = run("unzip -t " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;

  std::string expected;
  for (const Entry& e : entries) expected += expectedLine(e, e.name.find("R\u00E9sum") != std::string::npos ? 0x800 : 0);
  EXPECT_EQ(readBackWithPython(file.path()), expected);
}

// The ordinary unzip reads the names of a Unix-made archive as UTF-8 when
// the flag is set, whatever script they are in.
TEST(ZipWriter, UnzipListsNamesInEveryScript) {
  // Names in Latin with accents, CJK, Cyrillic and Hebrew, plus one ASCII name, whose flag stays
  // clear.
  const std::vector<Entry> entries = {
      {"documents/grabaci\u00F3n \u2014 llamada \u00F1.mp3", "audio"},
      {"documents/\u5317\u4EAC \u0417\u0430\u044F\u0432\u043B\u0435\u043D\u0438\u0435 \u05DE\u05E1\u05DE\u05DA.pdf", "pdf"},
      {"matter.json", "{}"},
  };
  TempFile file(buildZip(entries));
  int status = 0;
  // Under a UTF-8 locale unzip prints the names as UTF-8, so find can match the raw name bytes.
  const std::string listing = run("LC_ALL=C.UTF-8 unzip -l " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << listing;
  for (const Entry& e : entries) EXPECT_NE(listing.find(e.name), std::string::npos) << e.name << "\n" << listing;
}

// Each next local header lies 30 bytes plus the name plus the compressed size (offset 18) after
// the last, because entries have no extra field and no data descriptor.
TEST(ZipWriter, LocalHeadersFollowEachOtherInOrder) {
  const std::vector<Entry> entries = sampleEntries();
  const Bytes zip = buildZip(entries);
  size_t at = 0;
  for (const Entry& e : entries) {
    ASSERT_EQ(get32(zip, at), 0x04034b50u) << e.name;
    EXPECT_EQ(get16(zip, at + 4), 20u) << e.name;           // version needed 2.0
    const bool ascii = e.name.find("R\u00E9sum") == std::string::npos;
    EXPECT_EQ(get16(zip, at + 6), ascii ? 0u : 0x800u) << e.name;  // only bit 11, never bit 3
    EXPECT_EQ(get16(zip, at + 8), 8u) << e.name;            // deflate, even for empty and noise
    // 13:05:07 gives (13 << 11) | (5 << 5) | 3 = 26,787; seconds are stored halved.
    EXPECT_EQ(get16(zip, at + 10), (13u << 11) | (5u << 5) | 3u) << e.name;
    // Year 2026 is 46 years after 1980, in the top seven bits.
    EXPECT_EQ(get16(zip, at + 12), (46u << 9) | (6u << 5) | 12u) << e.name;
    EXPECT_EQ(get32(zip, at + 22), e.bytes.size()) << e.name;
    EXPECT_EQ(get16(zip, at + 26), e.name.size()) << e.name;
    EXPECT_EQ(get16(zip, at + 28), 0u) << e.name;           // no extra field
    EXPECT_EQ(std::string(zip.begin() + at + 30, zip.begin() + at + 30 + e.name.size()), e.name);
    at += 30 + e.name.size() + get32(zip, at + 18);
  }
  // The central header follows right after the last entry's data; offset 4 holds made-by and
  // offset 38 the external attributes.
  EXPECT_EQ(get32(zip, at), 0x02014b50u);  // the central directory follows the last entry
  EXPECT_EQ(get16(zip, at + 4), (3u << 8) | 20u);  // made by 2.0 on Unix
  EXPECT_EQ(get32(zip, at + 38), 0100600u << 16);   // a regular file, rw for its owner
}

// Replaced names keep their first positions, so the order stays a, a_b, c, then the new d, and the
// count is 4, not 6.
TEST(ZipWriter, ReplacingAnEntryKeepsItsPlace) {
  Result<ZipWriter> zip = ZipWriter::create(kBuilt);
  ASSERT_TRUE(zip.has_value());
  ASSERT_TRUE(zip->add("a.txt", "first a").has_value());
  ASSERT_TRUE(zip->add("documents/a_b.pdf", "bytes of a*b.pdf").has_value());
  ASSERT_TRUE(zip->add("c.txt", "c").has_value());
  const std::string bigger = randomBytes(50000, 3);
  // Sixteen bytes become 50,000 random ones in the middle, so c.txt must move and its offset be
  // updated.
  ASSERT_TRUE(zip->add("documents/a_b.pdf", bigger).has_value());  // grows in the middle
  ASSERT_TRUE(zip->add("a.txt", "a").has_value());                 // shrinks at the front
  ASSERT_TRUE(zip->add("d.txt", "d").has_value());
  EXPECT_EQ(zip->entryCount(), 4u);
  Result<Bytes> archive = std::move(*zip).finish();
  ASSERT_TRUE(archive.has_value());

  TempFile file(*archive);
  int status = 0;
  std::string out = run("unzip -t " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::string expected;
  for (const Entry& e : std::vector<Entry>{{"a.txt", "a"}, {"documents/a_b.pdf", bigger},
                                           {"c.txt", "c"}, {"d.txt", "d"}}) {
    expected += expectedLine(e, 0);
  }
  EXPECT_EQ(readBackWithPython(file.path()), expected);
}

TEST(ZipWriter, LargeEntriesAndReplacementsInALargeArchiveReadBack) {
  // Past a megabyte the archive moves into its large reservation; an entry
  // that deflate cannot shrink fills its room to the bound.
  std::string text;
  for (int i = 0; i < 120000; ++i) text += "Caller line " + std::to_string(i) + ".\n";
  // 3 MiB of random data takes the archive past a megabyte; the 1.5 MiB replacement then grows the
  // first entry.
  const std::string recording = randomBytes(3 << 20, 11);
  const std::string replacement = randomBytes(1536 * 1024, 12);
  Result<ZipWriter> zip = ZipWriter::create(kBuilt);
  ASSERT_TRUE(zip.has_value());
  ASSERT_TRUE(zip->add("matter-file.pdf", "%PDF small").has_value());
  ASSERT_TRUE(zip->add("documents/call.m4a", recording).has_value());
  ASSERT_TRUE(zip->add("transcript.txt", text).has_value());
  ASSERT_TRUE(zip->add("matter-file.pdf", replacement).has_value());  // grows at the front
  ASSERT_TRUE(zip->add("manifest.json", "{}").has_value());
  Result<Bytes> archive = std::move(*zip).finish();
  ASSERT_TRUE(archive.has_value());

  TempFile file(*archive);
  int status = 0;
  std::string out = run("unzip -t " + file.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::string expected;
  for (const Entry& e : std::vector<Entry>{{"matter-file.pdf", replacement}, {"documents/call.m4a", recording},
                                           {"transcript.txt", text}, {"manifest.json", "{}"}}) {
    expected += expectedLine(e, 0);
  }
  EXPECT_EQ(readBackWithPython(file.path()), expected);
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHold) {
  struct {
    ZipTimestamp time;
    bool ok;
  } times[] = {
      {{1980, 1, 1, 0, 0, 0}, true},      {{2099, 12, 31, 23, 59, 59}, true},
      {{2028, 2, 29, 12, 0, 0}, true},    {{1979, 12, 31, 23, 59, 59}, false},
      {{2100, 1, 1, 0, 0, 0}, false},     {{2026, 13, 1, 0, 0, 0}, false},
      {{2027, 2, 29, 0, 0, 0}, false},    {{2026, 6, 12, 24, 0, 0}, false},
      {{2026, 6, 12, 23, 60, 0}, false},  {{2026, 6, 12, 23, 0, -1}, false},
  };
  for (const auto& t : times) {
    Result<ZipWriter> zip = ZipWriter::create(t.time);
    EXPECT_EQ(zip.has_value(), t.ok) << t.time.year << "-" << t.time.month << "-" << t.time.day
                                     << " " << t.time.hour << ":" << t.time.minute;
    if (!zip.has_value()) {
      EXPECT_EQ(zip.error().code, ErrorCode::kInvalidArgument);
    }
  }

  Result<ZipWriter> zip = ZipWriter::create(kBuilt);
  ASSERT_TRUE(zip.has_value());
  ASSERT_TRUE(zip->add("kept.txt", "kept").has_value());
  // An empty name, a folder name and a 65,536-byte name each fail; 65,535 bytes is the largest the
  // 16-bit length holds.
  for (const std::string& name : {std::string(), std::string("documents/"),
                                  std::string(65536, 'n')}) {
    Status status = zip->add(name, "x");
    ASSERT_FALSE(status.has_value()) << name.size();
    EXPECT_EQ(status.error().code, ErrorCode::kInvalidArgument);
  }
  EXPECT_TRUE(zip->add(std::string(65535, 'n'), "x").has_value());
  // The kept entry plus the 65,535-byte one: the refused adds left nothing behind.
  EXPECT_EQ(zip->entryCount(), 2u);
}

TEST(ZipWriter, InvalidUtf8InANameIsReplaced) {
  Result<ZipWriter> zip = ZipWriter::create(kBuilt);
  ASSERT_TRUE(zip.has_value());
  // The lone 0xFF byte is not UTF-8; its U+FFFD takes three bytes outside ASCII, so the entry gets
  // flag 0x800.
  ASSERT_TRUE(zip->add("bad\xFFname.txt", "x").has_value());
  Result<Bytes> archive = std::move(*zip).finish();
  ASSERT_TRUE(archive.has_value());
  TempFile file(*archive);
  EXPECT_EQ(readBackWithPython(file.path()),
            expectedLine({"bad\uFFFDname.txt", "x"}, 0x800));
}

TEST(ZipWriter, EmptyArchiveIsJustTheEndRecord) {
  Result<ZipWriter> zip = ZipWriter::create(kBuilt);
  ASSERT_TRUE(zip.has_value());
  Result<Bytes> archive = std::move(*zip).finish();
  ASSERT_TRUE(archive.has_value());
  // 22 bytes is the end-of-central-directory record alone, with zero entries and no comment.
  ASSERT_EQ(archive->size(), 22u);
  EXPECT_EQ(get32(*archive, 0), 0x06054b50u);
}

// A sink in memory, that can be told to fail after so many bytes.
class MemorySink final : public ZipSink {
 public:
  // The default of SIZE_MAX never fails.
  explicit MemorySink(size_t fail_after = SIZE_MAX) : fail_after_(fail_after) {}
  Status write(std::span<const uint8_t> bytes) override {
    // A write that would pass the limit adds nothing at all, so the sink fails cleanly at an
    // entry's edge.
    if (bytes_.size() + bytes.size() > fail_after_) return makeError(ErrorCode::kUnavailable, "disk full");
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return Ok{};
  }
  Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    // writeAt only overwrites what is there, as filling in sizes in a header already written
    // needs.
    if (offset + bytes.size() > bytes_.size()) return makeError(ErrorCode::kInternal, "past the end");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<ptrdiff_t>(offset));
    return Ok{};
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t fail_after_;
};

// A streamed archive is the in-memory one, byte for byte: entries larger
// than the deflate chunk included.
TEST(ZipWriter, AStreamedArchiveIsTheSameArchive) {
  std::vector<Entry> entries = sampleEntries();
  // 3 MiB of random bytes and 5 MiB of zeros are both larger than the megabyte streamed at a time,
  // so several deflate steps must join into one stream.
  entries.push_back({"documents/recording.wav", randomBytes(3 << 20, 11)});
  entries.push_back({"documents/silence.wav", std::string(5 << 20, '\0')});
  MemorySink sink;
  Result<ZipWriter> zip = ZipWriter::create(kBuilt, sink);
  ASSERT_TRUE(zip.has_value());
  for (const Entry& e : entries) ASSERT_TRUE(zip->add(e.name, e.bytes).has_value()) << e.name;
  // A name given twice cannot be replaced once it left for the sink.
  EXPECT_EQ(zip->add("transcript.txt", "again").error().code, ErrorCode::kInvalidArgument);
  Result<Bytes> rest = std::move(*zip).finish();
  ASSERT_TRUE(rest.has_value()) << rest.error().message;
  EXPECT_TRUE(rest->empty());
  // The rejected "again" is not in entries, so equality also shows it left no trace in the sink.
  EXPECT_TRUE(sink.bytes() == buildZip(entries));
}

// Hands `bytes` on in parts of `part_size` bytes (true), or says there is
// nothing (false) when `bytes` is null.
ZipWriter::PartSource partsOf(const std::string* bytes, size_t part_size) {
  return [=](const ZipWriter::PartSink& part) -> Result<bool> {
    if (bytes == nullptr) return false;
    for (size_t at = 0; at < bytes->size(); at += part_size) {
      const size_t n = std::min(part_size, bytes->size() - at);
      // The first failing part stops the loop, and its error is returned unchanged.
      if (Status s = part(asBytes(std::string_view(*bytes).substr(at, n))); !s) return s.error();
    }
    return true;
  };
}

// An entry given in parts (a recording read from the store a piece at a
// time) is the entry given whole, streamed or in memory; a source with no
// file adds nothing and leaves no trace in the archive.
TEST(ZipWriter, AnEntryGivenInPartsIsTheEntryGivenWhole) {
  // (3 << 20) + 12,345 = 3,158,073 bytes in parts of 65,537 make 48 full parts and a last one of
  // 12,297 bytes.
  const std::string recording = randomBytes((3 << 20) + 12345, 17);
  const std::string empty;
  const std::vector<Entry> entries = {{"a.txt", "before"}, {"documents/recording.wav", recording},
                                      {"documents/empty.txt", ""}, {"z.txt", "after"}};
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    MemorySink sink;
    Result<ZipWriter> zip = streamed ? ZipWriter::create(kBuilt, sink) : ZipWriter::create(kBuilt);
    ASSERT_TRUE(zip.has_value());
    ASSERT_TRUE(zip->add("a.txt", "before").has_value());
    auto absent = zip->addParts("documents/gone.wav", partsOf(nullptr, 1));
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(*absent);
    // 65,537 does not divide a megabyte, so parts straddle the streamed deflate steps.
    for (const auto& [bytes, part_size] : {std::pair{&recording, size_t{65537}}, std::pair{&empty, size_t{1}}}) {
      const std::string name = bytes == &recording ? "documents/recording.wav" : "documents/empty.txt";
      auto added = zip->addParts(name, partsOf(bytes, part_size));
      ASSERT_TRUE(added.has_value()) << added.error().message;
      EXPECT_TRUE(*added);
    }
    ASSERT_TRUE(zip->add("z.txt", "after").has_value());
    Result<Bytes> archive = std::move(*zip).finish();
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    // The reference entries have no gone.wav, so the absent source must leave nothing in either
    // mode.
    EXPECT_TRUE((streamed ? sink.bytes() : *archive) == buildZip(entries));
  }
}

TEST(ZipWriter, AFailingSinkEndsTheArchive) {
  // The sink refuses to pass 1 MiB, and 2 MiB of random bytes cannot fit.
  MemorySink sink(1 << 20);
  Result<ZipWriter> zip = ZipWriter::create(kBuilt, sink);
  ASSERT_TRUE(zip.has_value());
  ASSERT_TRUE(zip->add("a.txt", "small").has_value());
  Status big = zip->add("b.bin", randomBytes(2 << 20, 3));
  ASSERT_FALSE(big.has_value());
  // The sink's own message comes back unchanged.
  EXPECT_EQ(big.error().message, "disk full");
  // After a failed streaming write the writer refuses further adds and finish, since the sink
  // holds no usable archive.
  EXPECT_FALSE(zip->add("c.txt", "after").has_value());
  EXPECT_FALSE(std::move(*zip).finish().has_value());
}

TEST(ZipWriter, AFileSinkWritesTheArchiveIntoTheFile) {
  std::string pattern = "/tmp/calvero_zip_stream_XXXXXX";
  const int fd = mkstemp(pattern.data());
  ASSERT_GE(fd, 0);
  const std::vector<Entry> entries = sampleEntries();
  FileZipSink sink(fd);
  Result<ZipWriter> zip = ZipWriter::create(kBuilt, sink);
  ASSERT_TRUE(zip.has_value());
  for (const Entry& e : entries) ASSERT_TRUE(zip->add(e.name, e.bytes).has_value());
  // The sink writes from the file's start and overwrites headers with pwrite, so Python reads the
  // file back after close.
  ASSERT_TRUE(std::move(*zip).finish().has_value());
  close(fd);
  std::string expected;
  for (const Entry& e : entries) expected += expectedLine(e, e.name.find("R\u00E9sum") != std::string::npos ? 0x800 : 0);
  EXPECT_EQ(readBackWithPython(pattern), expected);
  std::remove(pattern.c_str());
}

}  // namespace
}  // namespace calvero
