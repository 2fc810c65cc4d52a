/*
 * Gathers a 32-byte seed from the kernel and starts the random stream with it.
 */
#include "training/study_rng.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/log.h"

namespace morvex::training {

namespace {

std::array<std::uint8_t, 32> system_seed() {
  std::array<std::uint8_t, 32> seed{};
  std::size_t filled = 0;
  while (filled < seed.size()) {
    // The call may return fewer bytes than asked, so each round requests only the rest, after
    // those already filled.
    const ssize_t got = ::getrandom(seed.data() + filled, seed.size() - filled, 0);
    if (got < 0) {
      // An interrupting signal is no failure; the same request is repeated.
      if (errno == EINTR) continue;
      util::LogStream(util::LogLevel::Error) << "Fatal: the system gave no random bytes for Opening Review: "
                                             << std::strerror(errno) << '\n';
      std::exit(1);
    }
    filled += static_cast<std::size_t>(got);
  }
  return seed;
}

}  // namespace

StudyRng::StudyRng() : stream_(util::ChaChaStream<12>::from_seed_bytes(system_seed())) {}

}  // namespace morvex::training
