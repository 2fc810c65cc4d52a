#pragma once
// The random choices of Opening Review: ChaCha with 12 rounds, seeded once
// from 32 bytes of the operating system's entropy, or from a given seed in
// tests.

#include <array>
#include <cstdint>

#include "util/chacha.h"

namespace morvex::training {

class StudyRng {
 public:
  // Seeded from the operating system. Ends the program with a message when
  // the system has no random bytes to give (nothing sensible can go on).
  StudyRng();
  explicit StudyRng(const std::array<std::uint8_t, 32>& seed) : stream_(util::ChaChaStream<12>::from_seed_bytes(seed)) {}

  // Uniform in 0..bound-1; bound > 0.
  std::uint64_t below(std::uint64_t bound) { return util::uniform_below(stream_, bound); }

 private:
  util::ChaChaStream<12> stream_;
};

}  // namespace morvex::training
