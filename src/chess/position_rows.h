#pragma once
// Replays of a game's main line that hash every position: the pairs the
// key-value store indexes and the PositionRows of the columnar store.
//
// Both replays stop silently at the first SAN that does not resolve and keep
// what they have. Both start from the standard start position unless a start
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

namespace morvex::game {
struct GameRecord;
}

namespace morvex::chess {

// One row of the columnar store's positions table, one per main-line position.
struct PositionRow {
  std::uint64_t game_id = 0;
  std::uint16_t move_number = 0;  // plies played before this position
  std::uint64_t position_hash = 0;
  std::uint64_t pawn_structure_hash = 0;
  std::string next_move;    // SAN played from here; empty for the final position
  std::string game_result;  // the game's result text, same in every row
  bool operator==(const PositionRow&) const = default;
};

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
// The same for a record's main line. The record's tags are not consulted:
// pass its "FEN" tag as `start_fen` to replay from a set-up position.
std::vector<PositionHashPair> game_position_hashes(const game::GameRecord& record, const ZobristKeys& keys,
                                                   std::optional<std::string_view> start_fen = std::nullopt);

// Rows of the start position and of every position after a move that
// resolved. When the move at place k fails, the result has k + 1 rows and the
// last row's `next_move` is the failing SAN. Rows end at ply 65535, the
// largest `move_number`.
std::vector<PositionRow> derive_position_rows(const ZobristKeys& keys, std::uint64_t game_id,
                                              std::span<const std::string> sans, std::string_view result,
                                              std::optional<std::string_view> start_fen = std::nullopt);
// The same for a moves text (SAN separated by runs of Unicode white space, as
// a stored row holds it), without building a string per move.
std::vector<PositionRow> derive_position_rows(const ZobristKeys& keys, std::uint64_t game_id,
                                              std::string_view moves_text, std::string_view result,
                                              std::optional<std::string_view> start_fen = std::nullopt);

}  // namespace morvex::chess
