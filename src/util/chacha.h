#pragma once
// The ChaCha block function as a stream of 32-bit words, with the round count
// as a template parameter: the position-hash key table is drawn with 8 rounds
// (its output is fixed forever, see chess/zobrist.h), the training's random
// choices with 12.
//
// State layout (the 64-bit-counter variant): constants in words 0..3, key in
// 4..11, block counter low/high in 12/13, nonce (zero) in 14/15. A stream
// yields each block's 16 words in order.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace morvex::util {

template <int Rounds>
class ChaChaStream {
  static_assert(Rounds > 0 && Rounds % 2 == 0, "ChaCha runs whole double rounds");

 public:
  explicit ChaChaStream(const std::array<std::uint32_t, 8>& key) {
    state_[0] = 0x61707865;
    state_[1] = 0x3320646e;
    state_[2] = 0x79622d32;
    state_[3] = 0x6b206574;
    for (std::size_t i = 0; i < 8; ++i) state_[4 + i] = key[i];
    // Counter and nonce start at zero.
  }

  // The key as 32 bytes, each word little-endian.
  static ChaChaStream from_seed_bytes(const std::array<std::uint8_t, 32>& seed) {
    std::array<std::uint32_t, 8> key{};
    for (std::size_t i = 0; i < 8; ++i) {
      key[i] = static_cast<std::uint32_t>(seed[4 * i]) | static_cast<std::uint32_t>(seed[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(seed[4 * i + 2]) << 16 | static_cast<std::uint32_t>(seed[4 * i + 3]) << 24;
    }
    return ChaChaStream(key);
  }

  std::uint32_t next_u32() {
    if (index_ >= 16) refill();
    return block_[index_++];
  }

  // Two consecutive stream words, low word first. Blocks hold 16 words, so
  // when draws are only 64-bit a draw never spans two blocks.
  std::uint64_t next_u64() {
    const std::uint64_t low = next_u32();
    const std::uint64_t high = next_u32();
    return low | (high << 32);
  }

 private:
  static void quarter_round(std::array<std::uint32_t, 16>& x, std::size_t a, std::size_t b, std::size_t c,
                            std::size_t d) {
    x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 16);
    x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 12);
    x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 8);
    x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 7);
  }

  void refill() {
    std::array<std::uint32_t, 16> x = state_;
    for (int double_round = 0; double_round < Rounds / 2; ++double_round) {
      quarter_round(x, 0, 4, 8, 12);
      quarter_round(x, 1, 5, 9, 13);
      quarter_round(x, 2, 6, 10, 14);
      quarter_round(x, 3, 7, 11, 15);
      quarter_round(x, 0, 5, 10, 15);
      quarter_round(x, 1, 6, 11, 12);
      quarter_round(x, 2, 7, 8, 13);
      quarter_round(x, 3, 4, 9, 14);
    }
    for (std::size_t i = 0; i < 16; ++i) block_[i] = x[i] + state_[i];
    if (++state_[12] == 0) ++state_[13];
    index_ = 0;
  }

  std::array<std::uint32_t, 16> state_{};
  std::array<std::uint32_t, 16> block_{};
  std::size_t index_ = 16;
};

// An integer drawn uniformly from 0 to bound - 1 (bound > 0), by widening
// multiplication with rejection of the biased low range.
template <typename Stream>
std::uint64_t uniform_below(Stream& stream, std::uint64_t bound) {
  const unsigned __int128 wide = static_cast<unsigned __int128>(stream.next_u64()) * bound;
  auto low = static_cast<std::uint64_t>(wide);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    unsigned __int128 retry = wide;
    while (low < threshold) {
      retry = static_cast<unsigned __int128>(stream.next_u64()) * bound;
      low = static_cast<std::uint64_t>(retry);
    }
    return static_cast<std::uint64_t>(retry >> 64);
  }
  return static_cast<std::uint64_t>(wide >> 64);
}

}  // namespace morvex::util
