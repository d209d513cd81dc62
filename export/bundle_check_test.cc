/*
 * Exercises the bundle checker against ZIP files built in memory. The helpers write a known set of
 * entries and a manifest that lists their sizes and SHA-256 digests. Each test then alters the
 * bytes, the list of entries or the manifest, and reads back the report's lines and verdict. A
 * bundle built by the real matter export is checked too, along with the limits on inflated or
 * oversized input and reading from a file on disk. The tests share only the constant file list and
 * build every archive afresh, so they do not depend on one another.
 */
#include "export/bundle_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/records/json.h"
#include "export/bundles.h"
#include "export/digest.h"
#include "export/zip_writer.h"

namespace calvero {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The manifest lists these four in this order, so the report does too. The transcript is 48 bytes
// (30 in its first line, 18 in its second), the size the changed-size tests quote. The photo's
// 5000 bytes put its data after its name in the local header, where the flipped-byte test strikes.
const Entries kFiles = {{"matter-file.pdf", "%PDF-1.7 the matter file"},
                        {"transcript.txt", "1 Intake line: What happened?\n2 Caller: I fell.\n"},
                        {"matter.json", "{\"id\": \"m1\"}"},
                        {"documents/photo.jpg", std::string(5000, '\xAB')}};

// A manifest that matches `files` exactly: each path with its true size and digest, in the given
// order. Tests pair it with a different list of entries to make entries missing, extra or changed.
Json manifestOf(const Entries& files) {
  Json list = Json::array();
  for (const auto& [path, bytes] : files) {
    list.push_back(Json{{"path", path}, {"bytes", bytes.size()}, {"sha256", *sha256Hex(bytes)}});
  }
  return Json{{"product", "Calvero"}, {"scope", "matter"}, {"files", std::move(list)}};
}

// A ZIP of `entries` then manifest.json with `manifest`.
std::string zipOf(const Entries& entries, const std::string& manifest) {
  // A fixed time for the entries' timestamps, so no test depends on the clock. A failed add is
  // reported for its path, but the archive is still finished.
  auto zip = ZipWriter::create({2026, 6, 12, 9, 5, 0});
  for (const auto& [path, bytes] : entries) EXPECT_TRUE(zip->add(path, bytes).has_value()) << path;
  EXPECT_TRUE(zip->add("manifest.json", manifest).has_value());
  Bytes out = *std::move(*zip).finish();
  return std::string(out.begin(), out.end());
}

// The manifest is built from the same entries, so the checker should call this bundle intact.
std::string bundleOf(const Entries& entries) { return zipOf(entries, stringify(manifestOf(entries), 2)); }

std::vector<std::string> lines(const BundleReport& report) {
  std::vector<std::string> out;
  for (const auto& e : report.entries) out.push_back(e.line);
  return out;
}

// The manifest's own line counts the files it lists, here the four of kFiles.
const std::string kManifestLine = "manifest.json: ok \u2014 the manifest, listing 4 files";

TEST(BundleCheck, AFreshBundleIsIntact) {
  const BundleReport report = checkBundleBytes(bundleOf(kFiles));
  EXPECT_TRUE(report.intact);
  EXPECT_EQ(lines(report), (std::vector<std::string>{"matter-file.pdf: ok", "transcript.txt: ok", "matter.json: ok",
                                                     "documents/photo.jpg: ok", kManifestLine}));
  // The verdict counts the listed files; the manifest entry is not among them.
  EXPECT_EQ(report.verdict, "Intact: all 4 files match the manifest.");
  const Json j = toJson(report);
  EXPECT_EQ(j["intact"], true);
  EXPECT_EQ(j["entries"][0], (Json{{"path", "matter-file.pdf"}, {"state", "ok"}, {"line", "matter-file.pdf: ok"}}));
  // The fifth entry, the manifest itself, gets its own state rather than ok.
  EXPECT_EQ(j["entries"][4]["state"], "manifest");
}

TEST(BundleCheck, ABundleThatCalveroBuiltIsIntact) {
  Matter m;
  m.id = "m1";
  m.firmId = "f1";
  m.no = "CV-2026-0001";
  m.title = "Ortega \u2014 slip and fall";
  m.status = "new";
  m.documents = {MatterDocument{"d1", "scan.pdf", "application/pdf", 3, "k1", "2026-06-12T13:05:00.000Z", "document"}};
  Firm firm;
  firm.id = "f1";
  firm.name = "Harbor & Vale";
  firm.timezone = "America/New_York";
  // Every stored file loads as the same three bytes. The lambda becomes a BlobLoader through its
  // whole-file constructor.
  const BlobLoader blobs = [](std::string_view) -> Result<std::optional<std::string>> {
    return std::optional<std::string>("abc");
  };
  auto zip = buildMatterBundle(m, firm, blobs, ExportMoment{1781269500000, {2026, 6, 12, 9, 5, 0}},
                               std::string("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
  ASSERT_TRUE(zip.has_value());
  const BundleReport report = checkBundleBytes(std::string(zip->begin(), zip->end()));
  EXPECT_TRUE(report.intact) << report.verdict;
  // Four generated files, the calendar, the one document and the manifest make seven entries, in
  // the order the export adds them.
  EXPECT_EQ(report.entries.size(), 7u);
  EXPECT_EQ(report.entries[4].line, "deadlines.ics: ok");
  EXPECT_EQ(report.entries[5].line, "documents/scan.pdf: ok");
}

TEST(BundleCheck, AFlippedByteIsCaughtAndNamed) {
  const std::string good = bundleOf(kFiles);
  // The photo's deflated bytes follow its local header and name.
  const size_t header = good.find("documents/photo.jpg");
  ASSERT_NE(header, std::string::npos);
  std::string bad = good;
  bad[header + std::string("documents/photo.jpg").size() + 3] ^= 0x01;
  const BundleReport report = checkBundleBytes(bad);
  EXPECT_FALSE(report.intact);
  ASSERT_EQ(report.entries.size(), 5u);
  EXPECT_EQ(report.entries[3].path, "documents/photo.jpg");
  EXPECT_EQ(report.entries[3].state, EntryState::kDamaged);
  EXPECT_EQ(report.entries[3].line.rfind("documents/photo.jpg: damaged \u2014 the entry does not read back (", 0), 0u)
      << report.entries[3].line;
  // The damage stays with one entry: the others are still read and found ok.
  EXPECT_EQ(report.entries[0].line, "matter-file.pdf: ok");
  EXPECT_EQ(report.verdict, "Not intact: 1 damaged (of 4 files in the manifest).");
}

TEST(BundleCheck, ContentChangedWithAValidZipIsCaughtByTheDigest) {
  Entries tampered = kFiles;
  // Both strings are 12 bytes, so only the digest can tell them apart.
  tampered[2].second = "{\"id\": \"m2\"}";  // same size, other bytes
  const BundleReport report = checkBundleBytes(zipOf(tampered, stringify(manifestOf(kFiles), 2)));
  EXPECT_FALSE(report.intact);
  EXPECT_EQ(report.entries[2].state, EntryState::kChanged);
  EXPECT_EQ(report.entries[2].line, "matter.json: changed \u2014 SHA-256 " + *sha256Hex(tampered[2].second) +
                                        ", the manifest says " + *sha256Hex(kFiles[2].second));
  EXPECT_EQ(report.verdict, "Not intact: 1 changed (of 4 files in the manifest).");

  tampered = kFiles;
  tampered[1].second += "3 Caller: I never said that.\n";
  const BundleReport longer = checkBundleBytes(zipOf(tampered, stringify(manifestOf(kFiles), 2)));
  // Reading stops once the entry passes the 48 bytes the manifest lists, so the report can only
  // say it is larger, not by how much.
  EXPECT_EQ(longer.entries[1].line, "transcript.txt: changed \u2014 more than 48 bytes, the manifest says 48");
  tampered[1].second = "short";
  const BundleReport shorter = checkBundleBytes(zipOf(tampered, stringify(manifestOf(kFiles), 2)));
  // A shorter entry is read to its end, so its exact size of 5 bytes is known.
  EXPECT_EQ(shorter.entries[1].line, "transcript.txt: changed \u2014 5 bytes, the manifest says 48");
}

TEST(BundleCheck, ARemovedEntryIsMissing) {
  Entries fewer = kFiles;
  fewer.erase(fewer.begin() + 1);
  // The manifest still lists transcript.txt, which the ZIP file lacks.
  const BundleReport report = checkBundleBytes(zipOf(fewer, stringify(manifestOf(kFiles), 2)));
  EXPECT_FALSE(report.intact);
  // A missing entry keeps its place in the manifest's order rather than moving to the end.
  EXPECT_EQ(lines(report), (std::vector<std::string>{
                               "matter-file.pdf: ok",
                               "transcript.txt: missing \u2014 listed in the manifest, not in the bundle",
                               "matter.json: ok", "documents/photo.jpg: ok", kManifestLine}));
  EXPECT_EQ(report.verdict, "Not intact: 1 missing (of 4 files in the manifest).");
}

TEST(BundleCheck, AnAddedEntryIsExtra) {
  Entries more = kFiles;
  // A name with parent-folder steps and a terminal escape sequence; the checker only escapes it
  // for display.
  more.emplace_back("documents/../../.bashrc\x1b[2J", "echo hi");
  const BundleReport report = checkBundleBytes(zipOf(more, stringify(manifestOf(kFiles), 2)));
  EXPECT_FALSE(report.intact);
  ASSERT_EQ(report.entries.size(), 6u);
  EXPECT_EQ(report.entries[4].state, EntryState::kExtra);
  // The name is shown with its control character escaped, never used as a path.
  EXPECT_EQ(report.entries[4].line, "documents/../../.bashrc\\x1B[2J: extra \u2014 in the bundle, not in the manifest");
  EXPECT_EQ(report.verdict, "Not intact: 1 extra (of 4 files in the manifest).");
}

TEST(BundleCheck, SeveralDifferencesAreAllCounted) {
  // Checked against the manifest of kFiles. transcript.txt is 1 byte instead of 48, so it is
  // changed. matter.json is absent, so it is missing. notes.txt is unlisted, so it is extra. The
  // verdict names each count.
  Entries changed = {kFiles[0], {"transcript.txt", "x"}, kFiles[3], {"notes.txt", "n"}};
  const BundleReport report = checkBundleBytes(zipOf(changed, stringify(manifestOf(kFiles), 2)));
  EXPECT_EQ(report.verdict, "Not intact: 1 changed, 1 missing, 1 extra (of 4 files in the manifest).");
}

TEST(BundleCheck, WhatIsNotABundleGetsAVerdict) {
  struct {
    const char* name;
    std::string bytes;
    std::string verdict;
  } cases[] = {
      {"empty", "", "Not intact: this file is not a ZIP file, so it is not a Calvero bundle."},
      {"text", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
       "Not intact: this file is not a ZIP file, so it is not a Calvero bundle."},
      {"pdf", "%PDF-1.7\n" + std::string(3000, 'x'),
       "Not intact: this file is not a ZIP file, so it is not a Calvero bundle."},
      {"truncated", bundleOf(kFiles).substr(0, 300),
       "Not intact: this file is not a ZIP file, so it is not a Calvero bundle."},
      {"no manifest", [] {
         // A valid ZIP file whose only entry is not manifest.json.
         auto zip = ZipWriter::create({2026, 6, 12, 9, 5, 0});
         (void)zip->add("a.txt", "a");
         Bytes b = *std::move(*zip).finish();
         return std::string(b.begin(), b.end());
       }(),
       "Not intact: it has no manifest.json, so it is not a Calvero bundle."},
      {"manifest not JSON", zipOf(kFiles, "{\"files\": ["), "Not intact: manifest.json is not valid JSON."},
      {"manifest without files", zipOf(kFiles, "{\"product\": \"Calvero\"}"),
       "Not intact: manifest.json has no list of files."},
      {"manifest with a bad digest", zipOf(kFiles, "{\"files\": [{\"path\": \"a\", \"bytes\": 1, \"sha256\": \"xyz\"}]}"),
       "Not intact: manifest.json lists file 1 without a path, a size and a SHA-256."},
      {"manifest too deep", zipOf(kFiles, std::string(1000, '[') + std::string(1000, ']')),
       "Not intact: manifest.json is nested more than 256 levels deep."},
  };
  // None of these gets as far as comparing entries, so each report lists no entries and only the
  // verdict says why.
  for (const auto& c : cases) {
    const BundleReport report = checkBundleBytes(c.bytes);
    EXPECT_FALSE(report.intact) << c.name;
    EXPECT_TRUE(report.entries.empty()) << c.name;
    EXPECT_EQ(report.verdict, c.verdict) << c.name;
  }
}

TEST(BundleCheck, AnEntryTwiceInTheZipOrTheManifestIsNamed) {
  // Two entries of the same name: written as "a.txt" and "b.txt", then renamed
  // in both headers (the ZIP writer itself never writes a name twice).
  std::string zip = bundleOf({{"a.txt", "same"}, {"b.txt", "same"}});
  // Overwrites every raw occurrence of the name, in the local header and in the central directory
  // alike, so both entries read back as a.txt.
  for (size_t at = zip.find("b.txt"); at != std::string::npos; at = zip.find("b.txt", at)) zip[at] = 'a';
  BundleReport report = checkBundleBytes(zip);
  EXPECT_FALSE(report.intact);
  EXPECT_EQ(report.verdict,
            "Not intact: the ZIP file holds two entries of the same name; a bundle holds each entry once.");

  Json manifest = manifestOf(kFiles);
  // Lists the first file a second time, making five listings for four entries. The duplicate is
  // reported in its place after the four originals.
  manifest["files"].push_back(manifest["files"][0]);
  report = checkBundleBytes(zipOf(kFiles, stringify(manifest, 2)));
  EXPECT_EQ(report.entries[4].line, "matter-file.pdf: listed twice in the manifest");
  EXPECT_EQ(report.verdict, "Not intact: 1 there twice (of 5 files in the manifest).");
}

TEST(BundleCheck, AZipBombIsReadOnlyAsFarAsTheManifestAndTheLimitsAllow) {
  // 16 MB of zeros deflate to some 16 KB; the manifest says 10 bytes.
  const std::string zeros(size_t{16} << 20, '\0');
  Json manifest = manifestOf({{"bomb.bin", "0123456789"}});
  const BundleReport small = checkBundleBytes(zipOf({{"bomb.bin", zeros}}, stringify(manifest, 2)));
  // The read stops just past the 10 listed bytes, long before the full 16 MB would be inflated.
  EXPECT_EQ(small.entries[0].line, "bomb.bin: changed \u2014 more than 10 bytes, the manifest says 10");

  // A manifest that claims the size too is stopped by the limit of bytes read.
  BundleCheckLimits limits;
  // 1 MB is a sixteenth of the bomb's inflated size. The manifest here matches the entry, so only
  // the limit on total bytes stops the read.
  limits.max_total_bytes = 1 << 20;
  const BundleReport capped = checkBundleBytes(bundleOf({{"bomb.bin", zeros}}), limits);
  EXPECT_FALSE(capped.intact);
  EXPECT_EQ(capped.entries[0].state, EntryState::kUnchecked);
  EXPECT_EQ(capped.verdict, "Not intact: 1 not checked (of 1 file in the manifest).");
}

TEST(BundleCheck, LimitsOnEntriesAndManifestSize) {
  BundleCheckLimits limits;
  limits.max_entries = 3;
  // Four files plus the manifest make five entries, over the limit of three.
  EXPECT_EQ(checkBundleBytes(bundleOf(kFiles), limits).verdict,
            "Not intact: the ZIP file holds 5 entries, more than a bundle can.");
  limits = {};
  limits.max_manifest_bytes = 100;
  // The indented manifest for four files is well over 100 bytes. Only the start of the verdict is
  // fixed.
  EXPECT_EQ(checkBundleBytes(bundleOf(kFiles), limits).verdict.rfind("Not intact: manifest.json is larger than", 0), 0u);
}

TEST(BundleCheck, AFileOnDiskAndOneThatCannotBeRead) {
  // The process id keeps test runs that happen at the same time from sharing a folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("calvero-check-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A name with spaces and a multibyte dash, like the names the export gives bundles.
  const std::filesystem::path file = dir / "CV-2026-0001 Ortega \u2014 matter bundle.zip";
  std::ofstream(file, std::ios::binary) << bundleOf(kFiles);
  auto report = checkBundleFile(file);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->intact);
  auto absent = checkBundleFile(dir / "absent.zip");
  ASSERT_FALSE(absent.has_value());
  // The failure names the path and the system's message for the missing file.
  EXPECT_EQ(absent.error().message, "cannot read " + (dir / "absent.zip").string() + ": No such file or directory");
  // A folder exists but cannot be read as a file, so it fails too.
  EXPECT_FALSE(checkBundleFile(dir).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calvero
