#pragma once
// Looking at PGN text eight bytes at a time, where a loop over long runs of
// ordinary bytes (line ends to count, the next byte of a few kinds to find)
// would otherwise test them one by one.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvex::pgn::byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The top bit of each byte of `word` that equals `byte`, and no other bit
// (exact: no borrow runs from one byte into the next).
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The number of top bits set in a mask of bytes_equal.
inline unsigned mask_count(std::uint64_t mask) { return static_cast<unsigned>(((mask >> 7) * kOnes) >> 56); }

// Byte offsets within a word follow the memory order only on little-endian
// machines; the others take the byte-by-byte loops.
inline constexpr bool kWordScan = std::endian::native == std::endian::little;

// Offset in the word of the first byte a non-zero mask marks.
inline std::size_t first_marked(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

}  // namespace morvex::pgn::byte_scan
