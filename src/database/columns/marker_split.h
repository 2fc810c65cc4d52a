#pragma once
// The split of a stored game row at a line-end marker, the set-up start
// position a stored row may carry, and the position rows replayed from it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/types/position_row.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// The set-up start position a stored row carries: the "FEN" member of its
// `opening_tags` when that reads as FEN (how saved games keep their start),
// else its `event` column when that text has exactly six white-space
// separated parts, contains a "/" and reads as FEN (how the second part of a
// split keeps it); nothing otherwise (the game starts from the standard
// position). Replays of the row's moves pass this as their start FEN.
std::optional<std::string> row_start_fen(const GameRow& row);

// The position rows of a stored row: its moves replayed from row_start_fen
// (the standard start for every ordinary game), with its id and result.
std::vector<database::PositionRow> derive_row_positions(const chess::ZobristKeys& keys, const GameRow& row);

// Cuts a row in two before the ply `marker_ply` (1-based: the first move of
// the second part).
//
// First part: the moves before the marker, its own comments, glyphs and
// variations (those up to the marker), the row's id and other columns, and
// the opening names without a line end. Second part: the moves from the
// marker on with their comments, glyphs and variations re-indexed to its
// start, `event` = FEN of the position at the marker, players, ratings,
// result, date, site, round and ECO copied, only the opening name kept, and
// `game_id` = `new_game_id` (0 by default: the store assigns the id when it
// adds the part). An annotation column that does not read stays unchanged in
// the first part, so nothing stored is lost.
//
// Fails with StoreError::validation on field "marker_ply" (0, 1, or past the
// last move) or "moves" (any move of the row that does not resolve, after
// the marker too: "failed to parse move N 'san': <SAN error>").
[[nodiscard]] std::expected<std::pair<GameRow, GameRow>, StoreError> split_row_at_marker(const GameRow& row,
                                                                           std::uint32_t marker_ply,
                                                                           std::uint64_t new_game_id = 0);

}  // namespace morvex::database
