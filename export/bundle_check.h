// Checking an exported bundle against its manifest: the reader's side of
// the SHA-256 digests that every bundle's manifest.json lists.
//
// The bundle is read with libzip; each entry is streamed through SHA-256 in
// blocks, never held whole. Every entry the manifest lists is compared by
// size and digest, and every entry of the ZIP file must be either listed or
// the manifest itself. A bundle is intact when every listed entry matches
// and nothing is missing, extra, damaged or there twice.
//
// A bundle may come from anywhere, so nothing in it is trusted: the number
// of entries, the manifest's size and the bytes inflated over all entries
// are bounded by BundleCheckLimits, reading an entry stops as soon as it
// outgrows what the manifest says, names are shown with their control
// characters escaped and are never used as paths, and a file that is not a
// ZIP, a damaged one, one without a manifest or with a manifest that is no
// manifest all come back as a report whose verdict says so. Memory stays at
// libzip's copy of the ZIP directory (bounded by the file's size and the
// entry limit) and one block.
//
//   Result<BundleReport> report = checkBundleFile("CV-2026-0019 Ortega — matter bundle.zip");
//   for (const auto& e : report->entries) std::cout << e.line << "\n";
//   std::cout << report->verdict << "\n";
//
// Thread-safe: each call reads on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

struct BundleCheckLimits {
  uint64_t max_entries = 65535;                 // all a ZIP without ZIP64 holds
  uint64_t max_manifest_bytes = uint64_t{64} << 20;
  uint64_t max_total_bytes = uint64_t{16} << 30;  // inflated, over every entry read
};

// What was found for one entry.
enum class EntryState {
  kOk,         // size and SHA-256 as the manifest lists them
  kChanged,    // size or SHA-256 differ
  kMissing,    // listed in the manifest, not in the ZIP file
  kExtra,      // in the ZIP file, not listed
  kDamaged,    // does not read back (a CRC or deflate error)
  kTwice,      // twice in the ZIP file or twice in the manifest
  kUnchecked,  // not read: the limit of bytes read was reached first
  kManifest,   // the manifest itself, read
};

struct EntryFinding {
  std::string path;  // for display: valid UTF-8, control characters escaped
  EntryState state = EntryState::kOk;
  std::string line;  // "{path}: ok", "{path}: changed — …"
};

struct BundleReport {
  bool intact = false;
  std::vector<EntryFinding> entries;  // the manifest's order, then extras, then the manifest
  std::string verdict;                // one line
};

// The bundle in a file. Fails only when the file cannot be read at all
// (absent, a folder, no permission), with the path and the cause.
Result<BundleReport> checkBundleFile(const std::filesystem::path& path, const BundleCheckLimits& limits = {});

// The bundle as bytes in memory (an upload).
BundleReport checkBundleBytes(std::string_view bytes, const BundleCheckLimits& limits = {});

// "ok", "changed", "missing", "extra", "damaged", "twice", "unchecked", "manifest".
std::string_view entryStateName(EntryState state);

// The report as JSON: {intact, verdict, entries: [{path, state, line}]}.
Json toJson(const BundleReport& report);

}  // namespace calvero
