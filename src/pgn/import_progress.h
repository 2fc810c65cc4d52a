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
  // Accepted games already written to the store, when the import writes
  // behind its reading (none: every accepted game counts as written).
  std::optional<std::uint64_t> games_stored = std::nullopt;
  bool operator==(const ImportProgress&) const = default;

  // How far the import is, in games: a skipped or refused game is done when
  // it is read; an accepted game is half done when it is read and done when
  // it is written, so the batches still being written behind the reading
  // count as work left.
  std::uint64_t games_done() const {
    const std::uint64_t accepted = games_stored ? (games_imported + *games_stored) / 2 : games_imported;
    return accepted + duplicates_skipped + errors;
  }
};

}  // namespace morvex::pgn
