/*
 * Checks the ChaChaStream keystream against known words, the way seed bytes form the key, and the
 * range and coverage of uniform_below.
 */
#include "util/chacha.h"

#include <gtest/gtest.h>

#include <set>

namespace morvex::util {
namespace {

TEST(ChaChaStream, TwentyRoundsMatchTheZeroKeyTestVector) {
  // Keystream of ChaCha20 with an all-zero key and nonce, block 0, read as
  // little-endian words: 76b8e0ad a0f13d90 405d6ae5 ...
  ChaChaStream<20> stream(std::array<std::uint32_t, 8>{});
  // The bytes 76 b8 e0 ad, lowest first, make the word 0xade0b876.
  const std::uint32_t expected[] = {0xade0b876, 0x903df1a0, 0xe56a5d40, 0x28bd8653};
  for (std::uint32_t word : expected) EXPECT_EQ(stream.next_u32(), word);
}

TEST(ChaChaStream, SeedBytesAreLittleEndianKeyWords) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 0x01;
  seed[5] = 0x02;
  std::array<std::uint32_t, 8> key{};
  key[0] = 0x01;
  // Byte 5 is the second byte of word 1, so its 0x02 lands eight bits up.
  key[1] = 0x0200;
  auto a = ChaChaStream<12>::from_seed_bytes(seed);
  ChaChaStream<12> b(key);
  // Forty 64-bit draws use five 64-byte blocks, so the comparison runs past the first block.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a.next_u64(), b.next_u64());
}

TEST(UniformBelow, StaysInRangeAndReachesEveryValue) {
  ChaChaStream<12> stream(std::array<std::uint32_t, 8>{7});
  for (std::uint64_t bound : {1ULL, 2ULL, 3ULL, 7ULL}) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 400; ++i) {
      const std::uint64_t v = uniform_below(stream, bound);
      ASSERT_LT(v, bound);
      seen.insert(v);
    }
    EXPECT_EQ(seen.size(), bound);
  }
}

}  // namespace
}  // namespace morvex::util
