// A byte result too large to hold in memory, written to a temporary file
// that has no name: it goes when the last holder lets go. Header-only, so
// that the front doors that send it need no more than the command table's
// types.
//
// Thread-safe: reads use pread and never move a shared file position.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/base/result.h"

namespace calvero {

class SpooledFile {
 public:
  // Takes over `fd`, an open file of `size` bytes.
  SpooledFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  SpooledFile(const SpooledFile&) = delete;
  SpooledFile& operator=(const SpooledFile&) = delete;
  ~SpooledFile() { ::close(fd_); }

  uint64_t size() const { return size_; }

  // Up to `length` bytes from `offset`; fewer only at the end.
  Result<std::string> read(uint64_t offset, size_t length) const {
    if (offset >= size_) return std::string();
    length = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
    std::string out(length, '\0');
    size_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(fd_, out.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        return makeError(ErrorCode::kUnavailable, std::string("cannot read the export back: ") + std::strerror(errno));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }

  // The whole file, for callers that want it in memory after all.
  Result<std::string> readAll() const { return read(0, static_cast<size_t>(size_)); }

 private:
  int fd_;
  uint64_t size_;
};

}  // namespace calvero
