// Byte sequences built in memory by the document builders (PDF files, ZIP
// archives) and handed to whoever writes them out.
//
// Bytes is a std::vector of bytes with its own allocator, for two reasons:
// - Growing it (resize) leaves the new bytes as they are instead of clearing
//   them, so a writer that sizes the buffer first and fills it afterwards
//   (deflate, the PDF writer's stream) writes every byte once, not twice.
// - Large blocks (from 2 MiB) come straight from the system as address space
//   that costs memory only where it is written, in huge pages where the
//   system offers them: filling tens of megabytes then takes a few page
//   faults instead of thousands, and reserving far more room than will be
//   used is cheap. The ZIP writer relies on that to never move its archive.
//
// Thread-safe like any allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace calvero {

namespace bytes_detail {
// Storage for `size` bytes, aligned for any object; throws std::bad_alloc.
void* allocate(size_t size);
// Gives back storage from allocate() of the same size.
void release(void* block, size_t size) noexcept;
}  // namespace bytes_detail

template <class T>
class ByteAllocator {
 public:
  static_assert(std::is_trivially_copyable_v<T>, "ByteAllocator holds plain bytes only");
  using value_type = T;

  ByteAllocator() noexcept = default;
  template <class U>
  ByteAllocator(const ByteAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(bytes_detail::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { bytes_detail::release(p, n * sizeof(T)); }

  // Default-initialises: a new element keeps whatever the storage holds.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const ByteAllocator&, const ByteAllocator&) noexcept { return true; }
};

using Bytes = std::vector<uint8_t, ByteAllocator<uint8_t>>;

// The bytes of a text, without copying.
inline std::span<const uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace calvero
