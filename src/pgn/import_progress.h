#pragma once
// Progress of a PGN import, sent by the row builder and relayed by the store.

#include <chrono>
#include <cstdint>
#include <optional>

namespace morvex::pgn {

struct ImportProgress {
  std::optional<std::uint64_t> total_estimate;          // pre-counted games
  std::optional<std::chrono::duration<double>> eta;     // estimated time left
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  double games_per_second = 0.0;
  std::uint64_t errors = 0;                             // games rejected so far
  bool operator==(const ImportProgress&) const = default;
};

}  // namespace morvex::pgn
