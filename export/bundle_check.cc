/*
 * Checks a ZIP bundle against the manifest.json it carries and builds a BundleReport holding one
 * finding per file and a one-line verdict. checkBundleBytes and checkBundleFile turn their input
 * into a libzip source. checkSource opens it read-only with consistency checks. checkArchive
 * indexes every entry by its raw name, reads and parses the manifest, streams each listed entry
 * through SHA-256 and compares size and digest. It then adds findings for entries listed twice,
 * stored twice, missing or not listed, and always appends the manifest's own finding last. One
 * byte budget from BundleCheckLimits is shared by all entries; an entry reached after the budget
 * is spent is marked unchecked rather than read.
 */
#include "export/bundle_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/base/text.h"
#include "core/records/json.h"
#include "export/digest.h"

namespace calvero {
namespace {

constexpr std::string_view kManifest = "manifest.json";
// Entries and the manifest are read through a fixed block of this size, so memory use does not
// grow with entry size.
constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kShownNameChars = 200;

struct ArchiveDiscard {
  // zip_discard rather than zip_close: the archive is only read, so nothing is to be written back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryClose>;

// A name as it may be shown on a terminal or a page: valid UTF-8, control
// characters as \xNN, at most kShownNameChars characters.
std::string shownPath(std::string_view raw) {
  // Sanitizing first gives decodeAt valid UTF-8, so each step advances by a whole character.
  const std::string clean = text::sanitizeUtf8(raw);
  std::string out;
  size_t chars = 0;
  for (size_t pos = 0; pos < clean.size(); ++chars) {
    // The limit counts characters, not bytes; a longer name is cut to 200 characters followed by
    // an ellipsis.
    if (chars == kShownNameChars) return out + "\u2026";
    size_t len = 0;
    const char32_t cp = text::decodeAt(clean, pos, &len);
    // Escaped are C0 controls, DEL and C1 controls, plus the line and paragraph separators, which
    // can break a shown line.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += cp > 0xFF ? "\\u" + std::string{kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15]} : "\\x";
      out += kHex[(cp >> 4) & 15];
      out += kHex[cp & 15];
    } else {
      out.append(clean, pos, len);
    }
    pos += len;
  }
  return out;
}

std::string plural(uint64_t count, std::string_view word) {
  // plural(1, "file") gives "1 file", plural(0, "file") gives "0 files".
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

BundleReport notABundle(std::string why) {
  BundleReport report;
  report.verdict = "Not intact: " + std::move(why);
  return report;
}

BundleReport openFailure(int code, const char* text = "") {
  switch (code) {
    case ZIP_ER_NOZIP:
      return notABundle("this file is not a ZIP file, so it is not a Calvero bundle.");
    case ZIP_ER_INCONS:
      return notABundle("the ZIP file is damaged: its directory does not agree with its entries.");
    case ZIP_ER_EXISTS:
      return notABundle("the ZIP file holds two entries of the same name; a bundle holds each entry once.");
    case ZIP_ER_MULTIDISK:
      return notABundle("the ZIP file is split over several parts; a bundle is one file.");
    default:
      return notABundle(std::string("the ZIP file cannot be read (") + text + ").");
  }
}

BundleReport openFailure(zip_error_t* error) { return openFailure(zip_error_code_zip(error), zip_error_strerror(error)); }

// One file the manifest lists.
struct Listed {
  std::string path;
  uint64_t bytes = 0;
  std::string sha256;
};

// Only lowercase hex is accepted, so a manifest digest in uppercase is rejected.
bool isDigest(const Json& value) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The manifest's "files", or why it is not a manifest.
Result<std::vector<Listed>> listedFiles(std::string_view text) {
  auto manifest = parseJson(text);
  if (!manifest) return makeError(ErrorCode::kInvalidArgument, "manifest.json " + manifest.error().message);
  // find is called only on an object; otherwise end() stands for "absent", so one test covers both
  // cases.
  const auto files = manifest->is_object() ? manifest->find("files") : manifest->end();
  if (!manifest->is_object() || files == manifest->end() || !files->is_array()) {
    return makeError(ErrorCode::kInvalidArgument, "manifest.json has no list of files");
  }
  std::vector<Listed> listed;
  for (size_t i = 0; i < files->size(); ++i) {
    const Json& f = (*files)[i];
    const auto path = f.is_object() ? f.find("path") : f.end();
    const auto bytes = f.is_object() ? f.find("bytes") : f.end();
    const auto sha = f.is_object() ? f.find("sha256") : f.end();
    if (!f.is_object() || path == f.end() || !path->is_string() || bytes == f.end() ||
        !bytes->is_number_unsigned() || sha == f.end() || !isDigest(*sha)) {
      return makeError(ErrorCode::kInvalidArgument,
                       "manifest.json lists file " + std::to_string(i + 1) +
                           " without a path, a size and a SHA-256");
    }
    listed.push_back(Listed{path->get<std::string>(), bytes->get<uint64_t>(), sha->get<std::string>()});
  }
  return listed;
}

// What reading one entry gave.
struct Reading {
  EntryState state = EntryState::kOk;
  uint64_t bytes = 0;
  bool outgrew = false;  // stopped past the size it was allowed
  std::string sha256;
  std::string problem;  // kDamaged: libzip's words
};

// Streams the entry through SHA-256, reading at most `allowed` + 1 bytes and
// no more than `budget` (which it lowers by what it read).
Reading readEntry(zip_t* archive, zip_uint64_t index, uint64_t allowed, uint64_t& budget) {
  Reading r;
  EntryFile file(zip_fopen_index(archive, index, 0));
  if (!file) {
    r.state = EntryState::kDamaged;
    r.problem = zip_strerror(archive);
    return r;
  }
  auto sha = Sha256::create();
  if (!sha) {
    r.state = EntryState::kDamaged;
    r.problem = sha.error().message;
    return r;
  }
  std::array<uint8_t, kBlockBytes> block;
  for (;;) {
    // Reading stops once one byte past the allowed size is in: that byte is enough to know the
    // entry is larger than listed.
    if (r.bytes > allowed) {
      r.outgrew = true;
      break;
    }
    // With allowed 10 and nothing read yet, room is 11; after 11 bytes, r.bytes > allowed marks it
    // outgrown. The UINT64_MAX case avoids wrapping to 0.
    const uint64_t room = (allowed < UINT64_MAX ? allowed + 1 : allowed) - r.bytes;
    const uint64_t want = std::min<uint64_t>({block.size(), room, budget});
    // room is at least 1 while r.bytes ≤ allowed, so a zero here means the shared budget is spent.
    if (want == 0) {
      r.state = EntryState::kUnchecked;
      return r;
    }
    const zip_int64_t got = zip_fread(file.get(), block.data(), want);
    if (got < 0) {
      r.state = EntryState::kDamaged;
      r.problem = zip_error_strerror(zip_file_get_error(file.get()));
      return r;
    }
    // A read of 0 bytes is the end of the entry; the digest is then finished below.
    if (got == 0) break;
    budget -= static_cast<uint64_t>(got);
    r.bytes += static_cast<uint64_t>(got);
    (void)sha->update({block.data(), static_cast<size_t>(got)});
  }
  auto hex = sha->finishHex();
  // A digest that cannot be finished is left empty, which differs from every valid manifest digest
  // and so shows as changed.
  r.sha256 = hex ? *hex : "";
  return r;
}

// Reads the whole manifest, refusing one larger than the limit.
Result<std::string> readManifest(zip_t* archive, zip_uint64_t index, uint64_t limit) {
  EntryFile file(zip_fopen_index(archive, index, 0));
  if (!file) return makeError(ErrorCode::kDataLoss, std::string("manifest.json does not read back (") + zip_strerror(archive) + ")");
  std::string text;
  std::array<char, kBlockBytes> block;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), block.data(), block.size());
    if (got < 0) {
      return makeError(ErrorCode::kDataLoss, std::string("manifest.json does not read back (") +
                                                 zip_error_strerror(zip_file_get_error(file.get())) + ")");
    }
    if (got == 0) return text;
    // The limit is checked before appending, so the text never exceeds it; limit >> 20 shows the
    // limit in whole MB, e.g. 1048576 as 1.
    if (text.size() + static_cast<uint64_t>(got) > limit) {
      return makeError(ErrorCode::kInvalidArgument, "manifest.json is larger than " +
                                                        std::to_string(limit >> 20) + " MB, far more than a manifest");
    }
    text.append(block.data(), static_cast<size_t>(got));
  }
}

std::string lineOf(const std::string& shown, std::string_view what) { return shown + ": " + std::string(what); }

EntryFinding compare(const Listed& listed, const Reading& r) {
  const std::string shown = shownPath(listed.path);
  const std::string expected = std::to_string(listed.bytes);
  // Damaged and unchecked readings carry an incomplete size and digest, so they are reported
  // before any comparison.
  switch (r.state) {
    case EntryState::kDamaged:
      return {shown, r.state, lineOf(shown, "damaged \u2014 the entry does not read back (" + r.problem + ")")};
    case EntryState::kUnchecked:
      return {shown, r.state, lineOf(shown, "not checked \u2014 the bundle holds more data than Calvero reads")};
    default:
      break;
  }
  // An outgrown entry's real size is unknown because reading stopped at allowed + 1, so only "more
  // than" the listed size is said.
  if (r.outgrew) {
    return {shown, EntryState::kChanged,
            lineOf(shown, "changed \u2014 more than " + expected + " bytes, the manifest says " + expected)};
  }
  // Size is compared before the digest, so a short entry reads as a size change, not as a digest
  // change.
  if (r.bytes != listed.bytes) {
    return {shown, EntryState::kChanged,
            lineOf(shown, "changed \u2014 " + std::to_string(r.bytes) + " bytes, the manifest says " + expected)};
  }
  if (r.sha256 != listed.sha256) {
    return {shown, EntryState::kChanged,
            lineOf(shown, "changed \u2014 SHA-256 " + r.sha256 + ", the manifest says " + listed.sha256)};
  }
  return {shown, EntryState::kOk, lineOf(shown, "ok")};
}

std::string verdictOf(const BundleReport& report, size_t listed) {
  std::map<EntryState, uint64_t> counts;
  for (const EntryFinding& e : report.entries) ++counts[e.state];
  if (report.intact) {
    if (listed == 0) return "Intact: the manifest lists no file and the bundle holds none.";
    if (listed == 1) return "Intact: its one file matches the manifest.";
    return "Intact: all " + plural(listed, "file") + " match the manifest.";
  }
  std::vector<std::string> parts;
  // The categories appear in this fixed order and only when nonzero, e.g. "Not intact: 2 changed,
  // 1 extra (of 5 files in the manifest)."
  const std::pair<EntryState, std::string_view> kinds[] = {
      {EntryState::kChanged, "changed"},  {EntryState::kMissing, "missing"}, {EntryState::kExtra, "extra"},
      {EntryState::kDamaged, "damaged"},  {EntryState::kTwice, "there twice"},
      {EntryState::kUnchecked, "not checked"}};
  for (const auto& [state, word] : kinds) {
    if (counts[state] > 0) parts.push_back(std::to_string(counts[state]) + " " + std::string(word));
  }
  return "Not intact: " + text::join(parts, ", ") + " (of " + plural(listed, "file") +
         " in the manifest).";
}

BundleReport checkArchive(zip_t* archive, const BundleCheckLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // A negative count from libzip also lands here and is refused.
  if (count < 0 || static_cast<uint64_t>(count) > limits.max_entries) {
    return notABundle("the ZIP file holds " + std::to_string(count) + " entries, more than a bundle can.");
  }
  // Every entry by name, in ZIP order.
  std::map<std::string, std::vector<zip_uint64_t>> by_name;
  std::vector<std::string> order;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    // Raw: a bundle's names are UTF-8 as its manifest's paths are; a guess
    // would read a name without the UTF-8 flag as code page 437.
    const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    // An entry with no name is indexed under the empty string.
    const std::string key = name ? name : "";
    auto& indexes = by_name[key];
    // order keeps the first position of each name, so later passes go in ZIP order with each name
    // once.
    if (indexes.empty()) order.push_back(key);
    indexes.push_back(i);
  }
  const auto manifest_at = by_name.find(std::string(kManifest));
  if (manifest_at == by_name.end()) {
    return notABundle("it has no manifest.json, so it is not a Calvero bundle.");
  }
  // For a manifest stored more than once, the first copy is the one read; the duplicate is
  // reported as stored twice below.
  auto manifest = readManifest(archive, manifest_at->second.front(), limits.max_manifest_bytes);
  if (!manifest) return notABundle(manifest.error().message + ".");
  auto listed = listedFiles(*manifest);
  if (!listed) return notABundle(listed.error().message + ".");

  BundleReport report;
  uint64_t budget = limits.max_total_bytes;
  std::set<std::string> seen;
  for (const Listed& file : *listed) {
    const std::string shown = shownPath(file.path);
    // A path listed again gets a "twice" finding and is not read a second time.
    if (!seen.insert(file.path).second) {
      report.entries.push_back({shown, EntryState::kTwice, lineOf(shown, "listed twice in the manifest")});
      continue;
    }
    // The manifest cannot carry its own digest, so an entry that lists manifest.json is reported
    // as changed.
    if (file.path == kManifest) {
      report.entries.push_back(
          {shown, EntryState::kChanged, lineOf(shown, "changed \u2014 a manifest cannot list its own digest")});
      continue;
    }
    const auto at = by_name.find(file.path);
    if (at == by_name.end()) {
      report.entries.push_back(
          {shown, EntryState::kMissing, lineOf(shown, "missing \u2014 listed in the manifest, not in the bundle")});
      continue;
    }
    // Only the first stored copy of a name is read; budget is passed by reference and shrinks
    // across all listed entries.
    report.entries.push_back(compare(file, readEntry(archive, at->second.front(), file.bytes, budget)));
  }
  for (const std::string& name : order) {
    const std::string shown = shownPath(name);
    const size_t copies = by_name[name].size();
    // A listed name stored twice gets this finding in addition to its comparison finding.
    if (copies > 1) {
      report.entries.push_back({shown, EntryState::kTwice,
                                lineOf(shown, "there " + std::to_string(copies) +
                                                  " times \u2014 a bundle holds each entry once")});
    }
    // A name never seen among the manifest's paths is extra; the manifest itself is excluded.
    if (name != kManifest && !seen.count(name)) {
      report.entries.push_back({shown, EntryState::kExtra, lineOf(shown, "extra \u2014 in the bundle, not in the manifest")});
    }
  }
  // The manifest is added last with kManifest, whether or not other findings failed.
  report.entries.push_back({std::string(kManifest), EntryState::kManifest,
                            lineOf(std::string(kManifest), "ok \u2014 the manifest, listing " + plural(listed->size(), "file"))});
  // Only ok and manifest findings count as intact; an empty list with no extra entries is intact.
  report.intact = std::all_of(report.entries.begin(), report.entries.end(), [](const EntryFinding& e) {
    return e.state == EntryState::kOk || e.state == EntryState::kManifest;
  });
  report.verdict = verdictOf(report, listed->size());
  return report;
}

BundleReport checkSource(zip_source_t* source, const BundleCheckLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    // libzip leaves the source to the caller when opening fails; on success the archive owns it
    // and Archive's discard frees both.
    zip_source_free(source);
    BundleReport report = openFailure(&error);
    zip_error_fini(&error);
    return report;
  }
  zip_error_fini(&error);
  return checkArchive(archive.get(), limits);
}

}  // namespace

std::string_view entryStateName(EntryState state) {
  switch (state) {
    case EntryState::kOk: return "ok";
    case EntryState::kChanged: return "changed";
    case EntryState::kMissing: return "missing";
    case EntryState::kExtra: return "extra";
    case EntryState::kDamaged: return "damaged";
    case EntryState::kTwice: return "twice";
    case EntryState::kUnchecked: return "unchecked";
    case EntryState::kManifest: return "manifest";
  }
  // Reached only for a value outside the listed states.
  return "unchecked";
}

Json toJson(const BundleReport& report) {
  Json entries = Json::array();
  for (const EntryFinding& e : report.entries) {
    entries.push_back(Json{{"path", e.path}, {"state", entryStateName(e.state)}, {"line", e.line}});
  }
  return Json{{"intact", report.intact}, {"verdict", report.verdict}, {"entries", std::move(entries)}};
}

BundleReport checkBundleBytes(std::string_view bytes, const BundleCheckLimits& limits) {
  // libzip reads no bytes at all as an empty archive.
  if (bytes.empty()) return openFailure(ZIP_ER_NOZIP);
  zip_error_t error;
  zip_error_init(&error);
  // The last-but-one argument 0 keeps libzip from freeing bytes; they outlive the archive because
  // checkSource finishes before this returns.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return notABundle("the file could not be read into memory.");
  return checkSource(source, limits);
}

Result<BundleReport> checkBundleFile(const std::filesystem::path& path, const BundleCheckLimits& limits) {
  // Open once ourselves so that a file that cannot be read at all is an
  // error naming it, not a verdict on a bundle.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return makeError(ErrorCode::kNotFound, "cannot read " + path.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) return makeError(ErrorCode::kInvalidArgument, "cannot read " + path.string() + ": not a file");
  // An empty file gets the same verdict as empty bytes.
  if (info.st_size == 0) return openFailure(ZIP_ER_NOZIP);
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 take the whole file.
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (!source) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return makeError(ErrorCode::kUnavailable, "cannot read " + path.string() + ": " + why);
  }
  zip_error_fini(&error);
  return checkSource(source, limits);
}

}  // namespace calvero
