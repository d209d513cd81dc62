#include "export/zip_writer.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/base/text.h"

namespace calvero {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndOfCentralDirectorySignature = 0x06054b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr uint16_t kVersion20 = 20;  // 2.0
// Made by: version 2.0 on host 3 (Unix). Readers take the name's encoding
// and the permissions from the host: on host 0 (MS-DOS) the ordinary unzip
// ignores the UTF-8 flag and garbles every name outside ASCII.
constexpr uint16_t kMadeByUnix = (3u << 8) | kVersion20;
// A regular file (S_IFREG) readable and writable by its owner alone, like
// the bundle itself: its entries are client files too.
constexpr uint32_t kExternalRegularFile = (0100600u) << 16;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kFlagUtf8Name = 1u << 11;
constexpr int kDeflateLevel = 6;

// Without ZIP64 every size and offset must stay below 0xFFFFFFFF (that value
// announces a ZIP64 record) and the entry count below 0xFFFF.
constexpr uint64_t kMax32 = 0xFFFFFFFEu;
constexpr size_t kMaxEntries = 0xFFFF;
constexpr size_t kMaxNameBytes = 0xFFFF;

// Once an archive outgrows kReserveFrom, it reserves at once the room of the
// largest archive the format allows (offsets below 4 GiB, plus a central
// directory of ordinary names). Bytes hands out a block that large as
// address space committed only as it is written, so from then on the
// archive never moves or copies what it holds; the move into the
// reservation copies less than kReserveFrom. Small archives (a bundle
// without recordings) stay on the ordinary heap. Where the system refuses
// the reservation (an address-space limit), the buffer grows by half at a
// time instead.
constexpr size_t kReserveFrom = size_t{1} << 20;
constexpr uint64_t kReservedArchive = (uint64_t{1} << 32) + (uint64_t{16} << 20);

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

bool reserveArchive(Bytes& out) {
  if constexpr (sizeof(size_t) < sizeof(uint64_t)) {
    return false;
  } else {
    try {
      out.reserve(static_cast<size_t>(kReservedArchive));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
}

// Makes room for `size` bytes in all; what is added is left uninitialised
// for the caller to write.
void ensureCapacity(Bytes& out, size_t size) {
  if (size <= out.capacity()) return;
  if (size >= kReserveFrom && size <= kReservedArchive && out.capacity() < kReservedArchive &&
      reserveArchive(out)) {
    return;
  }
  out.reserve(std::max(size, out.capacity() + out.capacity() / 2));
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool hasNonAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Owns a raw-deflate stream for the length of one entry.
class Deflater {
 public:
  Deflater() {
    ok_ = deflateInit2(&zs_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ok_) deflateEnd(&zs_);
  }

  // Deflates `input` onto the end of `out` in one pass, into room made for
  // the most deflate can write (its bound for the whole input), so the
  // archive never grows in the middle of an entry.
  bool run(std::span<const uint8_t> input, Bytes& out) {
    if (!ok_) return false;
    const size_t start = out.size();
    zs_.next_in = const_cast<Bytef*>(input.data());  // zlib does not write through it
    zs_.avail_in = static_cast<uInt>(input.size());   // sizes are below 4 GiB here
    size_t room = deflateBound(&zs_, static_cast<uLong>(input.size()));
    int status = Z_OK;
    // The bound holds for one call straight after set-up; should zlib still
    // ask for more room (Z_OK), give it and carry on.
    while (status == Z_OK) {
      room = std::min<size_t>(room, std::numeric_limits<uInt>::max());
      const size_t used = out.size();
      ensureCapacity(out, used + room);
      out.resize(used + room);  // uninitialised: deflate writes it
      zs_.next_out = out.data() + used;
      zs_.avail_out = static_cast<uInt>(room);
      status = deflate(&zs_, Z_FINISH);
      out.resize(out.size() - zs_.avail_out);
      room = std::max<size_t>(64 * 1024, zs_.avail_in);
    }
    if (status != Z_STREAM_END) {
      out.resize(start);
      return false;
    }
    return true;
  }

  // Deflates `input` a chunk at a time, handing each piece of output to
  // `emit` as it is made; returns the bytes emitted, or nothing on failure.
  template <typename Emit>
  std::optional<uint64_t> stream(std::span<const uint8_t> input, Emit&& emit) {
    uint64_t emitted = 0;
    if (!feed(input, true, emit, emitted)) return std::nullopt;
    return emitted;
  }

  // Deflates the next part of an entry that arrives in parts (`last` on the
  // final one, which may be empty), a chunk at a time, handing each piece
  // of output to `emit` and counting it in `emitted`. False on failure.
  template <typename Emit>
  bool feed(std::span<const uint8_t> input, bool last, Emit&& emit, uint64_t& emitted) {
    if (!ok_) return false;
    if (buffer_.empty()) buffer_.resize(kChunk);
    size_t taken = 0;
    int flush = Z_NO_FLUSH;
    do {
      const size_t take = std::min(kChunk, input.size() - taken);
      zs_.next_in = const_cast<Bytef*>(input.data() + taken);  // zlib does not write through it
      zs_.avail_in = static_cast<uInt>(take);
      taken += take;
      flush = last && taken == input.size() ? Z_FINISH : Z_NO_FLUSH;
      do {
        zs_.next_out = buffer_.data();
        zs_.avail_out = static_cast<uInt>(kChunk);
        if (deflate(&zs_, flush) == Z_STREAM_ERROR) return false;
        const size_t made = kChunk - zs_.avail_out;
        if (made > 0) {
          if (!emit(std::span<const uint8_t>(buffer_.data(), made))) return false;
          emitted += made;
        }
      } while (zs_.avail_out == 0);
    } while (taken < input.size());
    return true;
  }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;
  z_stream zs_{};
  bool ok_ = false;
  std::vector<uint8_t> buffer_;
};

Error systemError(std::string_view what, int error_number) {
  return makeError(ErrorCode::kUnavailable, std::string(what) + ": " + std::strerror(error_number));
}

Error tooLarge(std::string_view what) {
  return makeError(ErrorCode::kInvalidArgument,
                   std::string(what) + " is too large for a ZIP file without ZIP64");
}

}  // namespace

Status FileZipSink::write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("cannot write the archive", errno);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return Ok{};
}

Status FileZipSink::writeAt(uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("cannot write the archive", errno);
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return Ok{};
}

Result<ZipWriter> ZipWriter::create(const ZipTimestamp& t, ZipSink& sink) {
  auto writer = create(t);
  if (!writer) return writer.error();
  writer->sink_ = &sink;
  return writer;
}

Result<ZipWriter> ZipWriter::create(const ZipTimestamp& t) {
  if (t.year < 1980 || t.year > 2099) {
    return makeError(ErrorCode::kInvalidArgument, "the clock is outside the years 1980 to 2099");
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) ||
      t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
      t.second > 59) {
    return makeError(ErrorCode::kInvalidArgument, "the modification time is not a valid time");
  }
  auto dos_time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  auto dos_date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  return ZipWriter(dos_time, dos_date);
}

void ZipWriter::putLocalHeader(uint8_t* h, const Entry& entry) const {
  put32(h, kLocalHeaderSignature);
  put16(h + 4, kVersion20);
  put16(h + 6, entry.flags);
  put16(h + 8, kMethodDeflate);
  put16(h + 10, dos_time_);
  put16(h + 12, dos_date_);
  put32(h + 14, entry.crc);
  put32(h + 18, 0);  // the compressed size, written once known
  put32(h + 22, entry.size);
  put16(h + 26, static_cast<uint32_t>(entry.name.size()));
  put16(h + 28, 0);  // no extra field
  std::copy(entry.name.begin(), entry.name.end(), h + kLocalHeaderSize);
}

Status ZipWriter::appendEntry(Bytes& out, Entry& entry, std::span<const uint8_t> bytes) const {
  const size_t start = out.size();
  if (start > kMax32) return tooLarge("the archive");
  entry.offset = start;
  entry.size = static_cast<uint32_t>(bytes.size());
  entry.crc = static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));

  ensureCapacity(out, start + kLocalHeaderSize + entry.name.size());
  out.resize(start + kLocalHeaderSize + entry.name.size());
  putLocalHeader(out.data() + start, entry);

  const size_t data_start = out.size();
  Deflater deflater;
  if (!deflater.run(bytes, out)) {
    out.resize(start);
    return makeError(ErrorCode::kInternal, "deflate failed on " + entry.name);
  }
  const size_t compressed = out.size() - data_start;
  if (compressed > kMax32) {
    out.resize(start);
    return tooLarge(entry.name);
  }
  entry.compressed_size = static_cast<uint32_t>(compressed);
  put32(out.data() + start + 18, entry.compressed_size);
  return Ok{};
}

Status ZipWriter::streamEntry(Entry& entry, std::span<const uint8_t> bytes) {
  if (streamed_ > kMax32) return tooLarge("the archive");
  entry.offset = streamed_;
  entry.size = static_cast<uint32_t>(bytes.size());
  entry.crc = static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
  std::vector<uint8_t> header(kLocalHeaderSize + entry.name.size());
  putLocalHeader(header.data(), entry);

  // Until the entry is whole, the sink holds no usable archive.
  broken_ = true;
  if (Status s = sink_->write(header); !s) return s;
  Status written = Ok{};
  Deflater deflater;
  const auto compressed = deflater.stream(bytes, [&](std::span<const uint8_t> piece) {
    written = sink_->write(piece);
    return written.has_value();
  });
  if (!written) return written;
  if (!compressed) return makeError(ErrorCode::kInternal, "deflate failed on " + entry.name);
  if (*compressed > kMax32) return tooLarge(entry.name);
  entry.compressed_size = static_cast<uint32_t>(*compressed);
  uint8_t size[4];
  put32(size, entry.compressed_size);
  if (Status s = sink_->writeAt(entry.offset + 18, size); !s) return s;
  streamed_ += header.size() + *compressed;
  broken_ = false;
  return Ok{};
}

// The local header goes out with the first part (or at the end, for an
// empty entry), its checksum and sizes still zero; they are written into it
// once the last part is in.
Result<bool> ZipWriter::streamParts(Entry& entry, const PartSource& produce) {
  if (streamed_ > kMax32) return tooLarge("the archive");
  entry.offset = streamed_;
  std::vector<uint8_t> header(kLocalHeaderSize + entry.name.size());
  putLocalHeader(header.data(), entry);
  bool started = false;
  const auto start = [&]() -> Status {
    if (started) return Ok{};
    started = true;
    // Until the entry is whole, the sink holds no usable archive.
    broken_ = true;
    return sink_->write(header);
  };
  Deflater deflater;
  Status written = Ok{};
  const auto emit = [&](std::span<const uint8_t> piece) {
    written = sink_->write(piece);
    return written.has_value();
  };
  const auto failed = [&]() -> Status {
    if (!written) return written;
    return makeError(ErrorCode::kInternal, "deflate failed on " + entry.name);
  };
  uLong crc = crc32_z(0, nullptr, 0);
  uint64_t size = 0;
  uint64_t compressed = 0;
  Result<bool> produced = produce([&](std::span<const uint8_t> part) -> Status {
    if (Status s = start(); !s) return s;
    size += part.size();
    if (size > kMax32) return tooLarge(entry.name);
    crc = crc32_z(crc, part.data(), part.size());
    if (!deflater.feed(part, false, emit, compressed)) return failed();
    return Ok{};
  });
  if (!produced) return produced.error();
  if (!*produced) {
    if (started) return makeError(ErrorCode::kInternal, "the parts of " + entry.name + " stopped midway");
    return false;
  }
  if (Status s = start(); !s) return s.error();
  if (!deflater.feed({}, true, emit, compressed)) return failed().error();
  if (compressed > kMax32) return tooLarge(entry.name);
  entry.crc = static_cast<uint32_t>(crc);
  entry.size = static_cast<uint32_t>(size);
  entry.compressed_size = static_cast<uint32_t>(compressed);
  uint8_t fields[12];
  put32(fields, entry.crc);
  put32(fields + 4, entry.compressed_size);
  put32(fields + 8, entry.size);
  if (Status s = sink_->writeAt(entry.offset + 14, fields); !s) return s.error();
  streamed_ += header.size() + compressed;
  broken_ = false;
  return true;
}

Result<ZipWriter::Entry> ZipWriter::newEntry(std::string_view raw_name) const {
  std::string name = text::sanitizeUtf8(raw_name);
  if (name.empty()) return makeError(ErrorCode::kInvalidArgument, "a ZIP entry needs a name");
  if (name.back() == '/') {
    return makeError(ErrorCode::kInvalidArgument, "a ZIP entry name cannot end in a slash: " + name);
  }
  if (name.size() > kMaxNameBytes) return tooLarge("a ZIP entry name");
  Entry entry;
  entry.flags = hasNonAscii(name) ? kFlagUtf8Name : 0;
  entry.name = std::move(name);
  return entry;
}

Status ZipWriter::add(std::string_view raw_name, std::span<const uint8_t> bytes) {
  auto entry = newEntry(raw_name);
  if (!entry) return entry.error();
  if (bytes.size() > kMax32) return tooLarge(entry->name);

  if (broken_) return makeError(ErrorCode::kInternal, "the archive was left unfinished by an earlier failure");
  if (auto found = index_.find(entry->name); found != index_.end()) {
    if (sink_ != nullptr) {
      return makeError(ErrorCode::kInvalidArgument, "a streamed archive already holds an entry " + entry->name);
    }
    return replace(found->second, bytes);
  }
  if (entries_.size() >= kMaxEntries) return tooLarge("the number of entries");

  Status status = sink_ != nullptr ? streamEntry(*entry, bytes) : appendEntry(out_, *entry, bytes);
  if (!status) return status;
  index_.emplace(entry->name, entries_.size());
  entries_.push_back(std::move(*entry));
  return Ok{};
}

Result<bool> ZipWriter::addParts(std::string_view raw_name, const PartSource& produce) {
  if (sink_ == nullptr) {
    std::string whole;
    Result<bool> produced = produce([&](std::span<const uint8_t> part) -> Status {
      whole.append(reinterpret_cast<const char*>(part.data()), part.size());
      return Ok{};
    });
    if (!produced || !*produced) return produced;
    if (Status s = add(raw_name, whole); !s) return s.error();
    return true;
  }
  auto entry = newEntry(raw_name);
  if (!entry) return entry.error();
  if (broken_) return makeError(ErrorCode::kInternal, "the archive was left unfinished by an earlier failure");
  if (index_.contains(entry->name)) {
    return makeError(ErrorCode::kInvalidArgument, "a streamed archive already holds an entry " + entry->name);
  }
  if (entries_.size() >= kMaxEntries) return tooLarge("the number of entries");
  auto added = streamParts(*entry, produce);
  if (!added || !*added) return added;
  index_.emplace(entry->name, entries_.size());
  entries_.push_back(std::move(*entry));
  return true;
}

// The new bytes are deflated on their own and spliced in where the old entry
// stood; the entries after it move along. Replacing is rare (two documents
// whose names differ only in characters a file name cannot hold), so the
// move is cheap overall.
Status ZipWriter::replace(size_t index, std::span<const uint8_t> bytes) {
  Entry entry = entries_[index];
  Bytes segment;
  Status status = appendEntry(segment, entry, bytes);
  if (!status) return status;

  const size_t old_start = entries_[index].offset;
  const size_t old_end = index + 1 < entries_.size() ? entries_[index + 1].offset : out_.size();
  const size_t old_len = old_end - old_start;
  const size_t new_len = segment.size();
  if (out_.size() - old_len + new_len > kMax32) return tooLarge("the archive");

  if (new_len <= old_len) {
    std::copy(segment.begin(), segment.end(), out_.begin() + old_start);
    out_.erase(out_.begin() + old_start + new_len, out_.begin() + old_end);
  } else {
    std::copy(segment.begin(), segment.begin() + old_len, out_.begin() + old_start);
    out_.insert(out_.begin() + old_end, segment.begin() + old_len, segment.end());
  }
  entry.offset = old_start;
  entries_[index] = std::move(entry);
  for (size_t i = index + 1; i < entries_.size(); ++i) {
    entries_[i].offset = entries_[i].offset - old_len + new_len;
  }
  return Ok{};
}

Result<Bytes> ZipWriter::finish() && {
  if (broken_) return makeError(ErrorCode::kInternal, "the archive was left unfinished by an earlier failure");
  // A streamed archive's directory is built on its own and written after
  // the entries already in the sink.
  const uint64_t directory_offset = sink_ != nullptr ? streamed_ : out_.size();
  const size_t start = sink_ != nullptr ? 0 : out_.size();
  size_t directory_size = 0;
  for (const Entry& e : entries_) directory_size += kCentralHeaderSize + e.name.size();
  if (directory_offset > kMax32 || directory_size > kMax32) return tooLarge("the archive");

  ensureCapacity(out_, start + directory_size + kEndRecordSize);
  out_.resize(start + directory_size + kEndRecordSize);
  uint8_t* p = out_.data() + start;
  for (const Entry& e : entries_) {
    put32(p, kCentralHeaderSignature);
    put16(p + 4, kMadeByUnix);
    put16(p + 6, kVersion20);  // needed to extract
    put16(p + 8, e.flags);
    put16(p + 10, kMethodDeflate);
    put16(p + 12, dos_time_);
    put16(p + 14, dos_date_);
    put32(p + 16, e.crc);
    put32(p + 20, e.compressed_size);
    put32(p + 24, e.size);
    put16(p + 28, static_cast<uint32_t>(e.name.size()));
    put16(p + 30, 0);  // extra field length
    put16(p + 32, 0);  // comment length
    put16(p + 34, 0);  // disk number start
    put16(p + 36, 0);  // internal attributes
    put32(p + 38, kExternalRegularFile);
    put32(p + 42, static_cast<uint32_t>(e.offset));
    p = std::copy(e.name.begin(), e.name.end(), p + kCentralHeaderSize);
  }
  put32(p, kEndOfCentralDirectorySignature);
  put16(p + 4, 0);  // this disk
  put16(p + 6, 0);  // disk of the central directory
  put16(p + 8, static_cast<uint32_t>(entries_.size()));
  put16(p + 10, static_cast<uint32_t>(entries_.size()));
  put32(p + 12, static_cast<uint32_t>(directory_size));
  put32(p + 16, static_cast<uint32_t>(directory_offset));
  put16(p + 20, 0);  // comment length
  if (sink_ != nullptr) {
    if (Status s = sink_->write(out_); !s) return s.error();
    return Bytes();
  }
  return std::move(out_);
}

}  // namespace calvero
