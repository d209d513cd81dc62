// Writes ZIP archives in memory: the container of the matter bundles and of
// the all-matters export.
//
// Every entry is deflated at level 6 (method 8, never stored) straight into
// the archive's one buffer as it is added, in one pass into room made for
// deflate's bound. Once past a megabyte the buffer reserves address space
// for the largest archive the format allows (Bytes commits memory only as it
// is written), so it never again moves or copies what it holds: memory
// stays at the archive's own size. The archive keeps to the plain format every reader
// knows: version 2.0 as both made-by and needed, made on host 3 (Unix) with
// each entry a regular file readable and writable by its owner (0600) in the
// external attributes, no extra fields, comments, data descriptors, folder
// entries, encryption or ZIP64 records. Names are UTF-8; the
// language-encoding flag (bit 11) is set only on names outside ASCII, and
// the Unix host makes every reader honour it. Every entry carries the same modification
// time, the local time of building given by the caller, in MS-DOS form.
//
// Adding an entry under a name already present replaces its bytes and keeps
// its place. Without ZIP64 an archive holds at most 65,535 entries, names of
// at most 65,535 bytes, and sizes and offsets below 4 GiB; beyond that add()
// or finish() fails instead of writing a broken archive.
//
//   Result<ZipWriter> zip = ZipWriter::create({2026, 6, 12, 9, 5, 0});
//   zip->add("matter.json", json_text);
//   Result<Bytes> archive = std::move(*zip).finish();
//
// A streaming writer (create with a ZipSink) writes each entry to the sink as
// it is added and keeps only the central directory: the archive is never
// held in memory, and an entry is deflated a megabyte at a time, so memory
// stays at the entry being added plus a few megabytes. Its entries cannot be
// replaced, and after a failure the sink holds no usable archive (the
// caller discards it).
//
// A ZipWriter belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/result.h"
#include "export/bytes.h"

namespace calvero {

// A local date and time, field by field, as the caller's clock shows it.
struct ZipTimestamp {
  int year = 1980;   // 1980 to 2099
  int month = 1;     // 1 to 12
  int day = 1;       // 1 to 31
  int hour = 0;      // 0 to 23
  int minute = 0;    // 0 to 59
  int second = 0;    // 0 to 59; stored to two seconds
};

// Where a streaming archive goes: written in order, with the sizes of each
// entry's header filled in once known (the format's plain local headers
// carry them, and no data descriptors are written).
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  // Appends `bytes` at the end of what was written.
  virtual Status write(std::span<const uint8_t> bytes) = 0;
  // Overwrites bytes already written, at `offset` from the start.
  virtual Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
};

// A sink writing to an open file from its start (write and pwrite).
class FileZipSink final : public ZipSink {
 public:
  explicit FileZipSink(int fd) : fd_(fd) {}
  Status write(std::span<const uint8_t> bytes) override;
  Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) override;

 private:
  int fd_;
};

class ZipWriter {
 public:
  // Fails when the timestamp is outside 1980–2099 or not a valid time.
  static Result<ZipWriter> create(const ZipTimestamp& modified);
  // A streaming writer: the archive goes to `sink`, which must outlive it.
  static Result<ZipWriter> create(const ZipTimestamp& modified, ZipSink& sink);

  // Adds an entry (or replaces the one of the same name, keeping its place).
  // Invalid UTF-8 in the name is replaced by U+FFFD. Fails on an empty name,
  // a folder name (ending in "/"), or a name or size the format cannot hold;
  // the archive is unchanged then.
  Status add(std::string_view name, std::span<const uint8_t> bytes);
  Status add(std::string_view name, std::string_view bytes) { return add(name, asBytes(bytes)); }

  // Hands one part of an entry on (see addParts).
  using PartSink = std::function<Status(std::span<const uint8_t> part)>;
  // Gives an entry's bytes in parts to the PartSink, in order, and says
  // whether there was an entry at all (false: nothing was handed on), or
  // fails with the sink's first failure or its own.
  using PartSource = std::function<Result<bool>(const PartSink& part)>;
  // Adds an entry whose bytes arrive in parts, when `produce` has any; false
  // when it had none, and then nothing was added. A streaming writer never
  // holds the entry whole: a recording goes from the store to the archive a
  // megabyte at a time. An in-memory writer gathers the parts and adds them
  // as add() does.
  Result<bool> addParts(std::string_view name, const PartSource& produce);

  size_t entryCount() const { return entries_.size(); }

  // Makes room for `additional` more bytes of archive at once. Only a hint,
  // and rarely useful: each entry makes room for itself, and the archive
  // grows as needed anyway.
  void reserve(size_t additional) { out_.reserve(out_.size() + additional); }

  // Appends the central directory and returns the archive (empty for a
  // streaming writer, whose archive is in its sink).
  Result<Bytes> finish() &&;

 private:
  struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t size = 0;
    uint64_t offset = 0;  // of the local header
  };

  ZipWriter(uint16_t dos_time, uint16_t dos_date) : dos_time_(dos_time), dos_date_(dos_date) {}

  // The local header of `entry` (without its compressed size) at `h`, which
  // has room for it and the entry's name.
  void putLocalHeader(uint8_t* h, const Entry& entry) const;
  // Writes the local header and deflated data of `entry` at the end of `out`
  // and fills in its sizes and checksum.
  Status appendEntry(Bytes& out, Entry& entry, std::span<const uint8_t> bytes) const;
  Status replace(size_t index, std::span<const uint8_t> bytes);
  // Writes the local header and deflated data of `entry` to the sink, a
  // megabyte at a time, and fills in its sizes and checksum.
  Status streamEntry(Entry& entry, std::span<const uint8_t> bytes);
  // As streamEntry, for an entry that arrives in parts.
  Result<bool> streamParts(Entry& entry, const PartSource& produce);
  // A new entry's name checked and its flags set; fails as add() does.
  Result<Entry> newEntry(std::string_view raw_name) const;

  uint16_t dos_time_;
  uint16_t dos_date_;
  Bytes out_;
  ZipSink* sink_ = nullptr;  // streaming when set
  uint64_t streamed_ = 0;    // bytes written to the sink
  bool broken_ = false;      // a streaming write failed midway
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;  // name → position in entries_
};

}  // namespace calvero
