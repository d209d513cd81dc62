/*
 * Tests that matter bundles and all-matters exports are built, named and streamed as promised.
 * Each built archive is written to a temporary file and read back twice: by `unzip -tq`, and by a
 * Python zipfile script that reports every entry, checks the manifest against the entries and
 * flags any name that could leave its folder. The cases cover entry order and compression,
 * document names that are sanitised and de-duplicated, a failing store, one folder per matter of
 * the firm, an empty workspace, streamed output equal to in-memory output, and the file-name
 * helpers. The tests need `unzip` and `python3` on the PATH.
 */
#include "export/bundles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/records/json.h"
#include "export/digest.h"

namespace calvero {
namespace {

// The UTC instant feeds the manifest's generated_at, and the local fields, given separately,
// become the entries' modification time, so neither depends on the machine's time zone.
const ExportMoment kMoment{1781269500000, {2026, 6, 12, 9, 5, 0}};  // 2026-06-12T13:05:00.000Z

// Runs a shell command and returns all it printed on stdout. `status` gets pclose's wait status,
// so 0 means the command exited with 0; it is -1 when the pipe could not be opened.
std::string run(const std::string& command, int* status) {
  std::string out;
  // The callers append "2>&1" so that error output lands in `out` and shows in the failure
  // message.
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

// A file created with mkstemps under a unique name and removed when the object goes away. Failures
// use EXPECT rather than ASSERT because a constructor cannot return early from the test.
class TempFile {
 public:
  TempFile(std::string_view bytes, const char* suffix) {
    // The six X's must come just before the suffix, whose length mkstemps is told, so that the
    // ".zip" or ".py" extension survives.
    std::string pattern = "/tmp/calvero_bundle_XXXXXX" + std::string(suffix);
    int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
    EXPECT_GE(fd, 0);
    path_ = pattern;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the archive back with Python's zipfile (which checks every CRC) and
// reports each entry, whether the manifest agrees with the entries, and
// whether any name could leave the folder it is unpacked into.
constexpr const char* kReader = R"PY(
import hashlib, json, posixpath, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
entries, problems = [], []
for info in z.infolist():
    data = z.read(info)
    entries.append({"name": info.filename, "utf8": bool(info.flag_bits & 0x800),
                    "method": info.compress_type, "bytes": len(data),
                    "sha256": hashlib.sha256(data).hexdigest(), "text": data.decode("utf-8", "replace")[:64]})
    parts = info.filename.split("/")
    if info.filename.startswith("/") or "\\" in info.filename or any(p in ("", ".", "..") for p in parts):
        problems.append("unsafe name " + info.filename)
    if posixpath.normpath(info.filename) != info.filename:
        problems.append("not normal " + info.filename)
manifest = json.loads(z.read("manifest.json"))
listed = [(f["path"], f["bytes"], f["sha256"]) for f in manifest["files"]]
actual = [(e["name"], e["bytes"], e["sha256"]) for e in entries[:-1]]
if listed != actual: problems.append("manifest does not match the entries")
if entries[-1]["name"] != "manifest.json": problems.append("manifest is not last")
print(json.dumps({"entries": entries, "problems": problems, "manifest": z.read("manifest.json").decode()}))
)PY";

// Fields are in the order of the aggregate initialisation in readBack. `manifest` starts out null
// there and is parsed afterwards from `manifest_text`.
struct ReadBack {
  Json entries;
  Json problems;
  Json manifest;  // parsed, keys in their written order
  std::string manifest_text;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["name"]);
    return out;
  }
  // Finds an entry by its archive path; it returns one shared null value when no entry has that
  // name, so a missing entry fails the comparison that uses it.
  const Json& entry(const std::string& name) const {
    for (const auto& e : entries) {
      if (e["name"] == name) return e;
    }
    static const Json kNone;
    return kNone;
  }
};

// Both readers must succeed. unzip -tq checks the archive's integrity on its own; the Python
// report is then parsed. When that report cannot be parsed, an empty ReadBack is returned, so the
// test's later checks fail too.
ReadBack readBack(const Bytes& zip) {
  TempFile archive(std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()), ".zip");
  TempFile script(kReader, ".py");
  int status = 0;
  // unzip exits with 0 only when every entry tests clean.
  const std::string tested = run("unzip -tq " + archive.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << tested;
  const std::string out = run("python3 " + script.path() + " " + archive.path() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  const Json report = Json::parse(out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << out;
  if (report.is_discarded()) return {};
  // The manifest is kept both as written text, for the checks on its exact layout, and parsed, for
  // comparing fields.
  ReadBack r{report["entries"], report["problems"], Json(), report["manifest"]};
  r.manifest = Json::parse(r.manifest_text, nullptr, false);
  EXPECT_TRUE(r.problems.empty()) << r.problems.dump();
  return r;
}

// `synthetic` must reappear as the manifest's "synthetic". The intake line's second setting is a
// value that the first test proves never appears in the manifest.
Firm firm(bool synthetic = false) {
  Firm f;
  f.id = "firm";
  f.name = "Marsh & Cole";
  f.timezone = "America/New_York";
  f.intakeLine = IntakeLineSettings{"marsh-cole", "never-exported-secret"};
  f.synthetic = synthetic;
  return f;
}

// The title holds " — " so that file names can cut a short title from it. The two transcript
// lines, numbered 1 and 2, give transcript.txt known content. `firm_id` lets a test add a matter
// of another firm, which the all-matters export must drop.
Matter matter(const std::string& no, const std::string& firm_id = "firm") {
  Matter m;
  m.id = "m_" + no;
  m.firmId = firm_id;
  m.no = no;
  m.title = "Ortega \u2014 slip and fall";
  m.createdAt = "2026-06-10T18:45:00.000Z";
  m.status = "new";
  m.area = "personal-injury";
  m.conflictCheckedAt = m.createdAt;
  Intake intake;
  intake.startedAt = "2026-06-10T18:30:00.000Z";
  intake.lines = {{"agent", "Can I have your name?", 0, 1}, {"caller", "Ana Ortega.", 2.5, 2}};
  m.intakes = {intake};
  return m;
}

MatterDocument document(const std::string& name, const std::string& key) {
  // The key serves both as the document's id and as its blob key, so each document's bytes are the
  // loader's value under that key.
  return MatterDocument{key, name, "application/octet-stream", 10, key, "2026-06-10T18:45:00.000Z", "document"};
}

// A store of blobs by key; "broken" fails like a store that cannot be read.
BlobLoader loaderOf(std::map<std::string, std::string> blobs) {
  // The map is moved into the lambda, so the loader owns its blobs. An unknown key gives an empty
  // optional, and the bundle then leaves that document out. "broken" fails before any lookup.
  return [blobs = std::move(blobs)](std::string_view key) -> Result<std::optional<std::string>> {
    if (key == "broken") return makeError(ErrorCode::kUnavailable, "the store cannot be read");
    auto it = blobs.find(std::string(key));
    if (it == blobs.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  };
}

// "gone.pdf" has no bytes in the store, so it gets no entry. The 200000-byte recording must come
// out unchanged, with the same SHA-256 as its source.
TEST(MatterBundle, HoldsTheDocumentsTheRecordingAndAManifestOfThem) {
  Matter m = matter("CV-2026-0019");
  m.synthetic = true;
  m.documents = {document("call.m4a", "rec"), document("gone.pdf", "missing")};
  const std::string recording(200000, 'r');
  auto zip = buildMatterBundle(m, firm(), loaderOf({{"rec", recording}}), kMoment);
  ASSERT_TRUE(zip.has_value()) << zip.error().message;
  const ReadBack r = readBack(*zip);
  EXPECT_EQ(r.names(), (std::vector<std::string>{"matter-file.pdf", "transcript.pdf", "transcript.txt",
                                                 "matter.json", "documents/call.m4a", "manifest.json"}));
  // Method 8 is deflate: every entry is compressed, the manifest included.
  for (const auto& e : r.entries) EXPECT_EQ(e["method"], 8) << e["name"];
  EXPECT_EQ(r.entry("documents/call.m4a")["sha256"], *sha256Hex(recording));
  EXPECT_EQ(r.entry("transcript.txt")["text"].get<std::string>().rfind("  1  [0:00] Intake line: Can I have your name?\n", 0), 0u);

  const Json expected = Json::parse(R"({
    "product": "Calvero", "powered_by": "Powered by Veltrix", "generated_at": "2026-06-12T13:05:00.000Z",
    "scope": "matter", "firm": {"id": "firm", "name": "Marsh & Cole", "intake_line": "marsh-cole"},
    "matters": [{"id": "m_CV-2026-0019", "no": "CV-2026-0019", "title": "Ortega \u2014 slip and fall"}],
    "synthetic": true})");
  Json head = r.manifest;
  ASSERT_TRUE(head.is_object());
  // Five files: the four fixed entries plus the one stored document. The manifest does not list
  // itself.
  EXPECT_EQ(head["files"].size(), 5u);
  head.erase("files");
  // `head` is parsed with its written key order kept, so this comparison also checks the order of
  // the manifest's fields.
  EXPECT_EQ(head, expected);  // ordered: the fields in this order
  // The first 28 characters pin down the two-space indentation and "product" as the first key.
  EXPECT_EQ(r.manifest_text.substr(0, 28), "{\n  \"product\": \"Calvero\",\n  ");
  EXPECT_EQ(r.manifest_text.find("never-exported-secret"), std::string::npos);
}

// Each case pairs a given name with its expected entry. "*" and "?" both become "_", so "a?b.pdf"
// collides with "a_b.pdf" and gets " (2)". "A_B.PDF" gets " (3)", so names that differ only in
// case count as taken. The counter goes before the extension. A name with other characters keeps
// its dots (".._x"); one made only of dots has each dot replaced. The empty name takes the
// fallback "document".
TEST(MatterBundle, DocumentNamesStayInTheirFolderAndNeverReplaceEachOther) {
  Matter m = matter("CV-2026-0001");
  const std::vector<std::pair<std::string, std::string>> given = {
      {"a*b.pdf", "documents/a_b.pdf"},
      {"a?b.pdf", "documents/a_b (2).pdf"},
      {"A_B.PDF", "documents/A_B (3).PDF"},
      {"../x", "documents/.._x"},
      {"..\\..\\boot.ini", "documents/.._.._boot.ini"},
      {"/etc/passwd", "documents/_etc_passwd"},
      {"a/b", "documents/a_b"},
      {"", "documents/document"},
      {"..", "documents/__"},
      {".", "documents/_"},
      {"notes", "documents/notes"},
      {"notes", "documents/notes (2)"},
      {"C:\\scan|<1>.jpg", "documents/C__scan__1_.jpg"},
      {"line\nbreak\x7F.txt", "documents/line_break_.txt"},
      {"R\u00E9sum\u00E9 \u2014 2026.pdf", "documents/R\u00E9sum\u00E9 \u2014 2026.pdf"},
  };
  std::map<std::string, std::string> blobs;
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string key = "k" + std::to_string(i);
    m.documents.push_back(document(given[i].first, key));
    blobs[key] = "bytes of document " + std::to_string(i);
  }
  auto zip = buildMatterBundle(m, firm(), loaderOf(blobs), kMoment);
  ASSERT_TRUE(zip.has_value()) << zip.error().message;
  const ReadBack r = readBack(*zip);
  // The four fixed entries, one per document in the order given, then the manifest. There is no
  // deadlines.ics because no calendar is passed.
  ASSERT_EQ(r.entries.size(), 4 + given.size() + 1);
  for (size_t i = 0; i < given.size(); ++i) {
    const Json& e = r.entries[4 + i];
    EXPECT_EQ(e["name"], given[i].second) << given[i].first;
    EXPECT_EQ(e["text"], "bytes of document " + std::to_string(i)) << given[i].first;
    // The ZIP UTF-8 flag (bit 0x800) must be set exactly when the name has a byte of 0x80 or
    // above.
    const bool ascii = std::all_of(given[i].second.begin(), given[i].second.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_EQ(e["utf8"], !ascii) << given[i].first;
  }
}

// The store's error ends the build: no archive comes back, and the message reaches the caller
// unchanged.
TEST(MatterBundle, AFailingStoreEndsTheBundle) {
  Matter m = matter("CV-2026-0001");
  m.documents = {document("x.pdf", "broken")};
  auto zip = buildMatterBundle(m, firm(), loaderOf({}), kMoment);
  ASSERT_FALSE(zip.has_value());
  EXPECT_EQ(zip.error().message, "the store cannot be read");
}

// The other firm's matter is dropped. The second "CV-2025-0001" gets the folder "CV-2025-0001
// (2)", and "../../etc" becomes ".._.._etc". The manifest still lists each kept matter's raw id,
// in the order given.
TEST(AllMattersExport, OneFolderPerMatterOfTheFirmAndTheManifestAtTheRoot) {
  std::vector<Matter> matters = {matter("CV-2025-0002"), matter("CV-2025-0001"), matter("CV-2025-0009", "other-firm"),
                                 matter("CV-2025-0001"), matter("../../etc")};
  matters[1].documents = {document("photo.jpg", "p")};
  matters[3].id = "m_duplicate_number";
  auto zip = buildAllMattersExport(matters, firm(true), loaderOf({{"p", "jpeg"}}), kMoment);
  ASSERT_TRUE(zip.has_value()) << zip.error().message;
  const ReadBack r = readBack(*zip);
  std::vector<std::string> expected;
  for (const std::string folder : {"CV-2025-0002", "CV-2025-0001", "CV-2025-0001 (2)", ".._.._etc"}) {
    for (const char* file : {"matter-file.pdf", "transcript.pdf", "transcript.txt", "matter.json"}) {
      expected.push_back("matters/" + folder + "/" + file);
    }
    // Only the first CV-2025-0001 matter has a document, so its documents folder is the only one.
    if (folder == std::string("CV-2025-0001")) expected.push_back("matters/CV-2025-0001/documents/photo.jpg");
  }
  expected.push_back("manifest.json");
  EXPECT_EQ(r.names(), expected);
  EXPECT_EQ(r.manifest["scope"], "firm");
  EXPECT_EQ(r.manifest["synthetic"], true);
  std::vector<std::string> listed;
  for (const auto& m : r.manifest["matters"]) listed.push_back(m["id"]);
  EXPECT_EQ(listed, (std::vector<std::string>{"m_CV-2025-0002", "m_CV-2025-0001", "m_duplicate_number", "m_../../etc"}));
}

// With no matters the archive holds only the manifest, with an empty file list. A firm without an
// intake line gets a null "intake_line" rather than a missing key.
TEST(AllMattersExport, AnEmptyWorkspaceGivesTheManifestAlone) {
  Firm f = firm();
  f.intakeLine.reset();
  auto zip = buildAllMattersExport(std::vector<Matter>{}, f, loaderOf({}), kMoment);
  ASSERT_TRUE(zip.has_value());
  const ReadBack r = readBack(*zip);
  EXPECT_EQ(r.names(), std::vector<std::string>{"manifest.json"});
  EXPECT_TRUE(r.manifest["firm"]["intake_line"].is_null());
  EXPECT_EQ(r.manifest["synthetic"], false);
  EXPECT_TRUE(r.manifest["files"].empty());
}

// Streamed into a file, a bundle is the one built in memory, byte for byte.
TEST(MatterBundle, StreamedIsTheSameBundle) {
  // An in-memory ZipSink. writeAt overwrites bytes already written at an earlier offset, which the
  // writer uses to go back in the archive. The copy assumes that range already lies inside
  // `bytes`.
  class Sink final : public ZipSink {
   public:
    Status write(std::span<const uint8_t> b) override {
      bytes.insert(bytes.end(), b.begin(), b.end());
      return Ok{};
    }
    Status writeAt(uint64_t at, std::span<const uint8_t> b) override {
      std::copy(b.begin(), b.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
      return Ok{};
    }
    Bytes bytes;
  };
  Matter m = matter("CV-2026-0001");
  m.documents = {document("recording.mp3", "r"), document("photo.jpg", "p")};
  // The recording is 3 MiB, above the 2 MiB from which Bytes maps its blocks from the system.
  const BlobLoader loader = loaderOf({{"r", std::string(3 << 20, 'a')}, {"p", "jpeg"}});
  // The same calendar bytes go to both calls, so both archives include deadlines.ics.
  auto built = buildMatterBundle(m, firm(), loader, kMoment, std::string("BEGIN:VCALENDAR"));
  ASSERT_TRUE(built.has_value()) << built.error().message;
  Sink one;
  ASSERT_TRUE(writeMatterBundle(one, m, firm(), loader, kMoment, std::string("BEGIN:VCALENDAR")).has_value());
  EXPECT_TRUE(one.bytes == *built);

  const std::vector<Matter> matters = {m, matter("CV-2026-0002")};
  auto all = buildAllMattersExport(matters, firm(), loader, kMoment);
  ASSERT_TRUE(all.has_value());
  size_t next = 0;
  // Hands the matters over one at a time, in order, then an empty optional to end the export.
  // `next` is captured by reference, so the source can be used only once.
  const MatterSource source = [&]() -> Result<std::optional<Matter>> {
    if (next == matters.size()) return std::optional<Matter>();
    return std::optional<Matter>(matters[next++]);
  };
  Sink every;
  ASSERT_TRUE(writeAllMattersExport(every, source, firm(), loader, kMoment).has_value());
  EXPECT_TRUE(every.bytes == *all);
}

// A bundle's name uses the title only up to its first " — ". Slashes become "_", but dots among
// other characters stay. Runs of spaces and tabs collapse into one space, and non-Latin letters
// are kept.
TEST(FileNames, AreSafeForTheirFolder) {
  struct {
    std::string no, title, expected;
  } bundles[] = {
      {"CV-2026-0019", "Ortega \u2014 slip and fall, Doral", "CV-2026-0019 Ortega \u2014 matter bundle.zip"},
      {"CV-2026-0020", "Unknown caller", "CV-2026-0020 Unknown caller \u2014 matter bundle.zip"},
      {"CV-2026-0021", "A/C Repair ../Co \u2014 contract", "CV-2026-0021 A_C Repair .._Co \u2014 matter bundle.zip"},
      {"CV-2026-0022", "..", "CV-2026-0022 .. \u2014 matter bundle.zip"},
      {"CV/..", "Lee", "CV_.. Lee \u2014 matter bundle.zip"},
      {"CV-2026-0024", "Nguy\u1EC5n  Th\u1ECB\t Minh \u2014 custody", "CV-2026-0024 Nguy\u1EC5n Th\u1ECB Minh \u2014 matter bundle.zip"},
      {"CV-2026-0025", "\u738B\u79C0\u82F1 \u2014 visa", "CV-2026-0025 \u738B\u79C0\u82F1 \u2014 matter bundle.zip"},
  };
  for (const auto& c : bundles) {
    Matter m;
    m.no = c.no;
    m.title = c.title;
    EXPECT_EQ(matterBundleFileName(m), c.expected) << c.title;
  }
  Matter long_title;
  long_title.no = "CV-2026-0023";
  // A hundred "éx" make 300 bytes, since é takes two bytes in UTF-8. The name must therefore be
  // shortened to 255 bytes, keep its whole 22-byte suffix (space, three-byte dash, " matter
  // bundle.zip") and be cut on a character boundary, so sanitizing it changes nothing.
  for (int i = 0; i < 100; ++i) long_title.title += "\u00E9x";
  const std::string name = matterBundleFileName(long_title);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 22), " \u2014 matter bundle.zip");
  EXPECT_EQ(text::sanitizeUtf8(name), name);

  struct {
    std::string firm_name, expected;
  } exports[] = {
      {"Harbor & Vale, PLLC", "Harbor & Vale, PLLC \u2014 all matters.zip"},
      // Letters of every script stay; only what a path cannot hold is replaced.
      {"Bufete Jur\u00EDdico Casta\u00F1eda", "Bufete Jur\u00EDdico Casta\u00F1eda \u2014 all matters.zip"},
      {"\u5317\u4EAC\u5F8B\u5E08\u4E8B\u52A1\u6240", "\u5317\u4EAC\u5F8B\u5E08\u4E8B\u52A1\u6240 \u2014 all matters.zip"},
      {"\u041A\u043E\u0432\u0430\u043B\u0435\u043D\u043A\u043E \u05DB\u05D4\u05DF", "\u041A\u043E\u0432\u0430\u043B\u0435\u043D\u043A\u043E \u05DB\u05D4\u05DF \u2014 all matters.zip"},
      {"../Smith/Jones: L\u00E6w \u2713", ".._Smith_Jones_ L\u00E6w \u2713 \u2014 all matters.zip"},
      {"  Marsh   &\tCole  ", "Marsh & Cole \u2014 all matters.zip"},
      // Nothing left: the product's name.
      {"", "Calvero \u2014 all matters.zip"},
      {" \t\n ", "Calvero \u2014 all matters.zip"},
  };
  for (const auto& c : exports) {
    Firm f;
    f.name = c.firm_name;
    EXPECT_EQ(allMattersFileName(f), c.expected) << c.firm_name;
  }

  struct {
    std::string no, folder;
  } folders[] = {{"CV-2026-0001", "CV-2026-0001"}, {"", "matter"}, {"..", "__"}, {"a/../b", "a_.._b"}};
  for (const auto& c : folders) {
    Matter m;
    m.no = c.no;
    EXPECT_EQ(matterFolderName(m), c.folder) << c.no;
  }
}

}  // namespace
}  // namespace calvero
