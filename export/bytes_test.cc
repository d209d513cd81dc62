#include "export/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace calvero {
namespace {

uint8_t patternAt(size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

// Small blocks come from the heap, large ones (from 2 MiB) are mapped; both
// keep their bytes through growth, copies and moves.
TEST(Bytes, KeepTheirBytesThroughGrowthCopiesAndMoves) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, (size_t{2} << 20) - 1, size_t{2} << 20,
                      (size_t{5} << 20) + 3}) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = patternAt(i);
    bytes.resize(size + (size_t{3} << 20));  // crosses into (or stays among) mapped blocks
    bytes.resize(size);
    const Bytes copy = bytes;
    Bytes moved = std::move(bytes);
    moved.reserve(size_t{64} << 20);
    ASSERT_EQ(copy.size(), size);
    ASSERT_EQ(moved.size(), size);
    bool same = true;
    for (size_t i = 0; i < size && same; ++i) same = copy[i] == patternAt(i) && moved[i] == patternAt(i);
    EXPECT_TRUE(same) << size;
  }
}

// A large reservation is address space: writing only its start is cheap, and
// the block's start is aligned for huge pages.
TEST(Bytes, LargeReservationsAreAddressSpaceOnly) {
  Bytes bytes;
  bytes.reserve(size_t{1} << 30);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % (size_t{2} << 20), 0u);
  bytes.resize(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = patternAt(i);
  EXPECT_EQ(bytes[999], patternAt(999));
}

}  // namespace
}  // namespace calvero
