/*
 * Builds the ZIP bundles that export one matter or every matter of a firm, together with the file
 * and folder names they are saved under. BundleWriter wraps ZipWriter: it hashes each entry as the
 * entry is written and keeps its path, size and SHA-256. finish then appends manifest.json listing
 * them and closes the archive. addMatterEntries adds one matter's generated files, an optional
 * calendar and its stored documents; the documents stream from a BlobLoader, and NameSet numbers
 * names that clash. Each export either returns the archive in memory or streams it into a ZipSink;
 * the all-matters export pulls matters one at a time and gives each its own folder.
 */
#include "export/bundles.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/records/json.h"
#include "export/digest.h"
#include "export/matter_documents.h"

namespace calvero {

namespace {

constexpr size_t kMaxFileNameBytes = 255;  // what common file systems allow per name
constexpr std::string_view kProductName = "Calvero";

// Characters no file name may hold on some system, and control characters,
// which confuse extractors and terminals alike.
bool unsafeInName(char32_t cp) {
  switch (cp) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      // Control characters are tested as code points, not bytes: C0 below space, then DEL and C1
      // from 0x7F to 0x9F. A UTF-8 letter such as é (U+00E9) therefore passes.
      return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  }
}

// Works on code points after sanitizing, so a multibyte character is either copied whole or
// replaced by a single '_'. For example, "a/b:c?" becomes "a_b_c_".
std::string replaceUnsafe(std::string_view name) {
  const std::string clean = text::sanitizeUtf8(name);
  std::string out;
  out.reserve(clean.size());
  for (size_t pos = 0; pos < clean.size();) {
    size_t len = 0;
    const char32_t cp = text::decodeAt(clean, pos, &len);
    if (unsafeInName(cp)) {
      out += '_';
    } else {
      out.append(clean, pos, len);
    }
    pos += len;
  }
  return out;
}

// The longest start of valid UTF-8 text that fits in `max_bytes`, never
// cutting a character.
std::string_view fitBytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Names within one folder, compared ignoring ASCII case so that the archive
// also unpacks onto file systems that ignore case.
class NameSet {
 public:
  // free(name), taken.
  std::string claim(const std::string& name) {
    std::string free_name = free(name);
    take(free_name);
    return free_name;
  }
  // `name`, or the first of "stem (2).ext", "stem (3).ext" … not yet taken.
  std::string free(const std::string& name) const {
    // Names are compared in lower case, so "Scan.PDF" collides with an earlier "scan.pdf".
    if (!taken_.contains(text::asciiLower(name))) return name;
    const size_t dot = name.rfind('.');
    // A leading dot does not start an extension: ".notes" becomes ".notes (2)", while "scan.pdf"
    // becomes "scan (2).pdf".
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    // The loop ends because the set is finite; each candidate is also compared in lower case.
    for (int k = 2;; ++k) {
      std::string candidate = stem + " (" + std::to_string(k) + ")" + extension;
      if (!taken_.contains(text::asciiLower(candidate))) return candidate;
    }
  }
  void take(const std::string& free_name) { taken_.insert(text::asciiLower(free_name)); }

 private:
  std::set<std::string> taken_;
};

// Adds entries to the archive and remembers each one's path, size and
// digest for the manifest.
class BundleWriter {
 public:
  // In memory, or streamed into `sink` when one is given.
  static Result<BundleWriter> create(const ExportMoment& moment, ZipSink* sink = nullptr) {
    // When a sink is given, entries stream into it; otherwise the archive is held in memory until
    // finish.
    auto zip = sink != nullptr ? ZipWriter::create(moment.local, *sink) : ZipWriter::create(moment.local);
    if (!zip) return zip.error();
    return BundleWriter(std::move(*zip), moment.utc_ms, moment.by);
  }

  int64_t builtAtMs() const { return built_at_ms_; }

  // The digest is taken before the entry is written. The manifest record is added only after both
  // steps succeed, so a failed add leaves nothing listed.
  Status add(const std::string& path, std::span<const uint8_t> bytes) {
    auto digest = sha256Hex(bytes);
    if (!digest) return digest.error();
    if (Status s = zip_.add(path, bytes); !s) return s;
    Json file = Json::object();
    file["path"] = path;
    file["bytes"] = bytes.size();
    file["sha256"] = std::move(*digest);
    files_.push_back(std::move(file));
    return Ok{};
  }
  Status add(const std::string& path, std::string_view bytes) {
    return add(path, asBytes(bytes));
  }
  // An entry whose bytes arrive in parts (ZipWriter::addParts): false, and
  // nothing added, when there were none.
  Result<bool> addParts(const std::string& path, const ZipWriter::PartSource& produce) {
    // Hash and size come from the same pieces the ZIP writer receives, so the manifest describes
    // exactly the bytes written without holding the whole file.
    auto sha = Sha256::create();
    if (!sha) return sha.error();
    uint64_t size = 0;
    auto added = zip_.addParts(path, [&](const ZipWriter::PartSink& part) {
      return produce([&](std::span<const uint8_t> piece) -> Status {
        if (Status s = sha->update(piece); !s) return s;
        size += piece.size();
        return part(piece);
      });
    });
    // An error, or a source that had no bytes, is passed back as it is, and nothing goes into the
    // manifest.
    if (!added || !*added) return added;
    auto digest = sha->finishHex();
    if (!digest) return digest.error();
    Json file = Json::object();
    file["path"] = path;
    file["bytes"] = size;
    file["sha256"] = std::move(*digest);
    files_.push_back(std::move(file));
    return true;
  }

  void addMatterRecord(const Matter& matter) {
    matters_.push_back(Json{{"id", matter.id}, {"no", matter.no}, {"title", matter.title}});
  }

  // Adds "manifest.json" and returns the archive.
  Result<Bytes> finish(std::string_view scope, const Firm& firm, bool synthetic) && {
    // Called once on an rvalue, because it moves the matter and file lists into the manifest.
    // manifest.json is the last entry and is not in its own list of files.
    Json manifest = Json::object();
    manifest["product"] = "Calvero";
    manifest["powered_by"] = "Powered by Veltrix";
    manifest["generated_at"] = formatInstant(built_at_ms_);
    // exported_by is written only when a name was given.
    if (!by_.empty()) manifest["exported_by"] = by_;
    manifest["scope"] = scope;
    // intake_line is null when the firm has none.
    manifest["firm"] = Json{{"id", firm.id},
                            {"name", firm.name},
                            {"intake_line", firm.intakeLine ? Json(firm.intakeLine->firmKey) : Json(nullptr)}};
    manifest["matters"] = std::move(matters_);
    manifest["synthetic"] = synthetic;
    manifest["files"] = std::move(files_);
    if (Status s = zip_.add("manifest.json", stringify(manifest, 2)); !s) return s.error();
    return std::move(zip_).finish();
  }

 private:
  BundleWriter(ZipWriter zip, int64_t built_at_ms, std::string by)
      : zip_(std::move(zip)), built_at_ms_(built_at_ms), by_(std::move(by)) {}

  ZipWriter zip_;
  int64_t built_at_ms_;
  std::string by_;
  Json matters_ = Json::array();
  // One record for each added entry, in the order added; this is the manifest's order of files.
  Json files_ = Json::array();
};

// A matter's documents and stored files under `prefix`; each is built,
// added and dropped before the next.
Status addMatterEntries(BundleWriter& bundle, const Matter& matter, const Firm& firm,
                        const BlobLoader& load_blob, const std::string& prefix,
                        const std::optional<std::string>& calendar = std::nullopt) {
  {
    // Each generated file lives in its own block, so its bytes are freed before the next one is
    // built.
    auto file = buildMatterFile(matter, firm, bundle.builtAtMs());
    if (!file) return file.error();
    if (Status s = bundle.add(prefix + "matter-file.pdf", *file); !s) return s;
  }
  {
    auto transcript = buildTranscriptPdf(matter, firm, bundle.builtAtMs());
    if (!transcript) return transcript.error();
    if (Status s = bundle.add(prefix + "transcript.pdf", *transcript); !s) return s;
  }
  if (Status s = bundle.add(prefix + "transcript.txt", buildTranscriptText(matter)); !s) return s;
  if (Status s = bundle.add(prefix + "matter.json", buildMatterJson(matter)); !s) return s;
  // Only the single-matter bundle passes a calendar; the all-matters export adds none.
  if (calendar) {
    if (Status s = bundle.add(prefix + "deadlines.ics", *calendar); !s) return s;
  }
  NameSet names;
  for (const MatterDocument& document : matter.documents) {
    // The name is reserved only after the file is added. A document whose blob is gone therefore
    // does not push later names to "(2)".
    const std::string name = names.free(safeFileName(document.name, "document"));
    auto added = bundle.addParts(prefix + "documents/" + name, [&](const ZipWriter::PartSink& part) {
      return load_blob.read(document.blobKey, part);
    });
    if (!added) return added.error();
    // A file the store no longer has is left out, and its name stays free.
    if (*added) names.take(name);
  }
  bundle.addMatterRecord(matter);
  return Ok{};
}

}  // namespace

// Adapts a loader that returns whole files. A file the loader does not have becomes false;
// otherwise the whole file goes to the ZIP writer as one part.
BlobLoader::BlobLoader(Whole whole)
    : parts_([whole = std::move(whole)](std::string_view key, const ZipWriter::PartSink& part) -> Result<bool> {
        auto bytes = whole(key);
        if (!bytes) return bytes.error();
        if (!*bytes) return false;
        if (Status s = part(asBytes(**bytes)); !s) return s.error();
        return true;
      }) {}

std::string safeFileName(std::string_view name, std::string_view fallback) {
  std::string out = replaceUnsafe(name);
  // When nothing is left after cleaning, the caller's fallback is used.
  if (out.empty()) return std::string(fallback);
  // A name made only of dots, such as "." or "..", would mean the current or parent folder, so
  // each dot becomes '_'.
  if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) {
    std::replace(out.begin(), out.end(), '.', '_');
  }
  return out;
}

// The start of a file name taken from people's words: letters of every
// script kept (names are UTF-8), runs of white space made one space, the
// ends trimmed, the characters a path cannot hold replaced, and the result
// cut to leave room for `suffix`; "Calvero" when nothing is left.
std::string fileNameHead(std::string_view words, std::string_view suffix) {
  const std::string spaced = text::collapseSpaces(text::sanitizeUtf8(words));
  const std::string safe = replaceUnsafe(text::trim(spaced));
  // The cut leaves room for the suffix. " — matter bundle.zip" is 22 bytes (the dash takes three),
  // so a matter head keeps at most 233. trimEnd drops a space the cut may leave before the suffix.
  std::string head(text::trimEnd(fitBytes(safe, kMaxFileNameBytes - suffix.size())));
  return head.empty() ? std::string(kProductName) : head;
}

std::string matterBundleFileName(const Matter& matter) {
  static constexpr std::string_view kSuffix = " \u2014 matter bundle.zip";
  // Only the part of the title before the first spaced dash is used, so "Title — detail" gives
  // "Title". Without a dash, npos keeps the whole title.
  const size_t dash = matter.title.find(" \u2014 ");
  const std::string short_title = matter.title.substr(0, dash);
  return fileNameHead(matter.no + " " + short_title, kSuffix) + std::string(kSuffix);
}

std::string allMattersFileName(const Firm& firm) {
  static constexpr std::string_view kSuffix = " \u2014 all matters.zip";
  return fileNameHead(firm.name, kSuffix) + std::string(kSuffix);
}

std::string matterFolderName(const Matter& matter) {
  // Folder names carry no suffix, so the full 255 bytes are allowed.
  return std::string(fitBytes(safeFileName(matter.no, "matter"), kMaxFileNameBytes));
}

namespace {

Result<Bytes> matterBundle(ZipSink* sink, const Matter& matter, const Firm& firm, const BlobLoader& load_blob,
                           const ExportMoment& moment, const std::optional<std::string>& calendar) {
  auto bundle = BundleWriter::create(moment, sink);
  if (!bundle) return bundle.error();
  if (Status s = addMatterEntries(*bundle, matter, firm, load_blob, "", calendar); !s) return s.error();
  // The manifest's synthetic flag follows the matter here, and the firm in the all-matters export.
  return std::move(*bundle).finish("matter", firm, matter.synthetic);
}

Result<Bytes> allMattersExport(ZipSink* sink, const MatterSource& next_matter, const Firm& firm,
                               const BlobLoader& load_blob, const ExportMoment& moment) {
  auto bundle = BundleWriter::create(moment, sink);
  if (!bundle) return bundle.error();
  NameSet folders;
  for (;;) {
    // An empty optional ends the list; an error abandons the export.
    auto matter = next_matter();
    if (!matter) return matter.error();
    if (!*matter) break;
    // Matters of other firms are skipped, not reported.
    if ((*matter)->firmId != firm.id) continue;
    // Two matters whose numbers clean to the same folder name, ignoring case, get "name (2)" and
    // so on.
    const std::string prefix = "matters/" + folders.claim(matterFolderName(**matter)) + "/";
    if (Status s = addMatterEntries(*bundle, **matter, firm, load_blob, prefix); !s) return s.error();
  }
  return std::move(*bundle).finish("firm", firm, firm.synthetic);
}

}  // namespace

Result<Bytes> buildMatterBundle(const Matter& matter, const Firm& firm, const BlobLoader& load_blob,
                                const ExportMoment& moment, const std::optional<std::string>& calendar) {
  return matterBundle(nullptr, matter, firm, load_blob, moment, calendar);
}

Status writeMatterBundle(ZipSink& sink, const Matter& matter, const Firm& firm, const BlobLoader& load_blob,
                         const ExportMoment& moment, const std::optional<std::string>& calendar) {
  // The built bytes are not needed when streaming to the sink; only success or failure is passed
  // on.
  auto written = matterBundle(&sink, matter, firm, load_blob, moment, calendar);
  if (!written) return written.error();
  return Ok{};
}

Result<Bytes> buildAllMattersExport(const MatterSource& next_matter, const Firm& firm,
                                    const BlobLoader& load_blob, const ExportMoment& moment) {
  return allMattersExport(nullptr, next_matter, firm, load_blob, moment);
}

Status writeAllMattersExport(ZipSink& sink, const MatterSource& next_matter, const Firm& firm,
                             const BlobLoader& load_blob, const ExportMoment& moment) {
  auto written = allMattersExport(&sink, next_matter, firm, load_blob, moment);
  if (!written) return written.error();
  return Ok{};
}

Result<Bytes> buildAllMattersExport(const std::vector<Matter>& matters, const Firm& firm,
                                    const BlobLoader& load_blob, const ExportMoment& moment) {
  size_t next = 0;
  // Hands out the vector's matters one by one through the shared counter, then an empty optional
  // at the end.
  const MatterSource source = [&]() -> Result<std::optional<Matter>> {
    if (next == matters.size()) return std::optional<Matter>();
    return std::optional<Matter>(matters[next++]);
  };
  return buildAllMattersExport(source, firm, load_blob, moment);
}

}  // namespace calvero
