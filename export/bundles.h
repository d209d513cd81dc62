// The ZIP files in which matters leave Calvero: the matter bundle (one
// matter's documents, its stored files and a manifest) and the all-matters
// export (the same for every matter of the firm, one folder per matter
// number), with the file names under which they are saved.
//
// Entries of a matter, in order: matter-file.pdf, transcript.pdf,
// transcript.txt, matter.json, in a matter bundle deadlines.ics (the
// matter's candidate deadlines as a calendar file, when the caller gives
// one), then documents/{name} for each document whose bytes the store still
// has; manifest.json (the SHA-256 and size of every other entry) is always
// last, at the root.
//
// Names taken from a caller's or a user's words (document names, titles,
// firm names, even stored matter numbers) never leave their folder: the
// characters a file name cannot hold become "_", a name that is empty or
// only dots is replaced, and a name already taken in the same folder gets a
// " (2)", " (3)" … before its extension, so that no document is lost.
//
// Memory: each entry is built, digested and deflated into the archive, then
// dropped; matters of the all-matters export can be handed over one at a
// time. Built in memory, peak memory is the archive plus the largest single
// entry; written into a sink (writeMatterBundle, writeAllMattersExport), it
// is the largest single entry plus a few megabytes, whatever the number of
// matters.
//
// Pure apart from the blob loader the caller passes; thread-safe when the
// loader is. The moment of building comes in as an argument.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"
#include "export/bytes.h"
#include "export/zip_writer.h"

namespace calvero {

// Where the stored files of a bundle come from: the bytes under a blob key,
// nothing when the store has none, or the store's failure (which ends the
// export). Either whole files from a function, or a reader that hands a
// file's bytes on in parts, so that a streamed export never holds a
// recording whole.
class BlobLoader {
 public:
  using Whole = std::function<Result<std::optional<std::string>>(std::string_view key)>;
  // Hands the bytes under the key to the sink in parts; false (before any
  // part) when the store has none.
  using Parts = std::function<Result<bool>(std::string_view key, const ZipWriter::PartSink& part)>;

  BlobLoader(Whole whole);  // NOLINT(google-explicit-constructor): a function of whole files is a loader
  template <typename F>
    requires std::is_invocable_r_v<Result<std::optional<std::string>>, F, std::string_view>
  BlobLoader(F whole) : BlobLoader(Whole(std::move(whole))) {}  // NOLINT(google-explicit-constructor)
  static BlobLoader inParts(Parts parts) { return BlobLoader(std::move(parts), 0); }

  Result<bool> read(std::string_view key, const ZipWriter::PartSink& part) const { return parts_(key, part); }

 private:
  BlobLoader(Parts parts, int) : parts_(std::move(parts)) {}
  Parts parts_;
};

// The next matter of an export, or nothing after the last one.
using MatterSource = std::function<Result<std::optional<Matter>>()>;

// When a bundle is built: the manifest's "generated_at" and the PDFs' dates
// come from the instant, the entries' modification time is the local time.
struct ExportMoment {
  int64_t utc_ms = 0;
  ZipTimestamp local;
  std::string by = {};  // who exports; named in the manifest when given
};

// `calendar`: the bytes of deadlines.ics, or nothing to leave it out.
Result<Bytes> buildMatterBundle(const Matter& matter, const Firm& firm, const BlobLoader& load_blob,
                                const ExportMoment& moment,
                                const std::optional<std::string>& calendar = std::nullopt);

// As buildMatterBundle, streamed into `sink`. After a failure the sink holds
// no usable archive.
Status writeMatterBundle(ZipSink& sink, const Matter& matter, const Firm& firm, const BlobLoader& load_blob,
                         const ExportMoment& moment, const std::optional<std::string>& calendar = std::nullopt);

// Keeps the matters whose firmId is the firm's id, in the order given.
Result<Bytes> buildAllMattersExport(const std::vector<Matter>& matters, const Firm& firm,
                                    const BlobLoader& load_blob, const ExportMoment& moment);
Result<Bytes> buildAllMattersExport(const MatterSource& next_matter, const Firm& firm,
                                    const BlobLoader& load_blob, const ExportMoment& moment);
// As buildAllMattersExport, streamed into `sink`.
Status writeAllMattersExport(ZipSink& sink, const MatterSource& next_matter, const Firm& firm,
                             const BlobLoader& load_blob, const ExportMoment& moment);

// A name made safe for one folder level: backslash, slash, colon, asterisk,
// question mark, double quote, less-than, greater-than, vertical bar and the
// control characters become "_"; invalid UTF-8 is repaired; a name that is
// then empty becomes `fallback`, one made only of dots has each dot replaced.
std::string safeFileName(std::string_view name, std::string_view fallback = "file");

// File names keep the letters of every script (Linux names are UTF-8): of
// the words they are made from, only the characters unsafe in a path become
// "_"; runs of white space become one space and the ends are trimmed; the
// name is shortened when needed so that it fits in 255 bytes.

// The start of a file name made from people's words, cut so that `suffix`
// still fits after it; "Calvero" when nothing is left.
std::string fileNameHead(std::string_view words, std::string_view suffix);

// "{no} {short title} — matter bundle.zip", the short title being the title
// up to its first " — ".
std::string matterBundleFileName(const Matter& matter);

// "{firm name} — all matters.zip"; "Calvero — all matters.zip" when nothing
// is left of the firm's name.
std::string allMattersFileName(const Firm& firm);

// The folder a matter's files go into: its number made safe.
std::string matterFolderName(const Matter& matter);

}  // namespace calvero
