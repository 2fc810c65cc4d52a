#pragma once
// How PGN numbers the moves of a game that may start from a set-up position:
// a position's number ply counts the half-moves of a game from White's first
// move, so the game's moves are numbered from the position's own full-move
// number, and a line that opens with Black's move reads "30... Kd7".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chess/position.h"

namespace morvex::game {

// 2 × (full-move number − 1), plus 1 when Black is to move; a full-move
// number of 0 (some puzzle files) counts as 1.
std::uint64_t numbering_ply(const chess::Position& position);

// numbering_ply of a record's start: its "FEN" tag when that reads, else the
// standard start (0).
std::uint64_t numbering_ply_of_start(const std::optional<std::string>& fen);
std::uint64_t numbering_ply_of_start(std::string_view fen);

// The full-move number of the move played at `ply`.
inline std::uint64_t full_move_number(std::uint64_t ply) { return ply / 2 + 1; }
inline bool is_black_ply(std::uint64_t ply) { return ply % 2 == 1; }

// "12." for White's move at `ply`, "12..." for Black's.
std::string move_number_label(std::uint64_t ply);

}  // namespace morvex::game
