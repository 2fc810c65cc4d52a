#pragma once
// One stored position of a game (one row of the positions files), and the
// replay that derives a game's rows from its main line. The rows are written
// and indexed unchanged.
//
// The replay stops silently at the first SAN that does not resolve and keeps
// what it has. It starts from the standard start position unless a start FEN
// is given; callers pass one only for games that really begin elsewhere (for
// a stored row: the FEN its `event` column carries), so hashes stored for
// ordinary games stay what they always were.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/zobrist.h"

namespace morvex::database {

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

// Rows of the start position and of every position after a move that
// resolved. When the move at place k fails, the result has k + 1 rows and the
// last row's `next_move` is the failing SAN. Rows end at ply 65535, the
// largest `move_number`.
std::vector<PositionRow> derive_position_rows(const chess::ZobristKeys& keys, std::uint64_t game_id,
                                              std::span<const std::string> sans, std::string_view result,
                                              std::optional<std::string_view> start_fen = std::nullopt);
// The same for a moves text (SAN separated by runs of Unicode white space, as
// a stored row holds it), without building a string per move.
std::vector<PositionRow> derive_position_rows(const chess::ZobristKeys& keys, std::uint64_t game_id,
                                              std::string_view moves_text, std::string_view result,
                                              std::optional<std::string_view> start_fen = std::nullopt);

}  // namespace morvex::database
