#pragma once
// Replays of a game's main line that hash every position: the pairs the
// key-value store indexes, and the hasher the columnar store's position rows
// are derived with.
//
// Replays stop silently at the first SAN that does not resolve and keep
// what they have. They start from the standard start position unless a start
// FEN is given; callers pass one only for games that really begin elsewhere
// (for a stored row: the FEN its `event` column carries), so hashes stored
// for ordinary games stay what they always were.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chess/position.h"
#include "chess/zobrist.h"

namespace morvex::chess {

// (position hash, pawn-structure hash) of one position.
using PositionHashPair = std::pair<std::uint64_t, std::uint64_t>;

// The two hashes kept up to date along a replay. The piece part changes by
// the boards' difference from one position to the next (a handful of keys),
// the rest is taken from each position afresh, so every value equals the
// full hash of its position.
class PositionHasher {
 public:
  PositionHasher(const ZobristKeys& keys, const Position& start);
  void advance(const Position& before, const Position& after);
  std::uint64_t position_hash(const Position& position) const;
  std::uint64_t pawn_hash() const { return pawns_; }
  PositionHashPair pair(const Position& position) const { return {position_hash(position), pawns_}; }

 private:
  const ZobristKeys* keys_;
  std::uint64_t placement_;
  std::uint64_t pawns_;
};

// The position a replay starts from: the standard start when `start_fen` is
// absent or does not read as FEN, else that position.
Position replay_start(std::optional<std::string_view> start_fen);

// Hash pairs of the start position and of every position after a move that
// resolved; one more entry than the number of resolved moves.
std::vector<PositionHashPair> game_position_hashes(std::span<const std::string> sans, const ZobristKeys& keys,
                                                   std::optional<std::string_view> start_fen = std::nullopt);
}  // namespace morvex::chess
