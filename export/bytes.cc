#include "export/bytes.h"

#include <sys/mman.h>

namespace calvero::bytes_detail {

namespace {

// Blocks from this size on are mapped from the system, aligned to and
// rounded up to whole huge pages (2 MiB on the common platforms).
constexpr size_t kLargeBlock = size_t{2} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

size_t mappedLength(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocate(size_t size) {
  if (size < kLargeBlock) return ::operator new(size);
  if (size > std::numeric_limits<size_t>::max() - 2 * kHugePage) throw std::bad_alloc();
  const size_t length = mappedLength(size);
  // One huge page more than needed, so that an aligned start can be cut out.
  // Address space only: pages are committed when first written.
  const size_t span = length + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = aligned + length;
  if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
#ifdef MADV_HUGEPAGE
  // A hint; where huge pages are off it changes nothing.
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void release(void* block, size_t size) noexcept {
  if (size < kLargeBlock) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, mappedLength(size));
}

}  // namespace calvero::bytes_detail
