#pragma once
// One stored position of a game (one row of the positions files).
//
// The chess layer derives these rows from a game's moves; the store writes,
// indexes and counts them unchanged.

#include <cstdint>
#include <string>

namespace morvex::database {

struct PositionRow {
  std::uint64_t game_id = 0;
  std::uint16_t move_number = 0;  // ply; 0 is the start position
  std::uint64_t position_hash = 0;
  std::uint64_t pawn_structure_hash = 0;
  std::string next_move;    // SAN played from here; empty at the last position
  std::string game_result;  // "1-0", "0-1", "1/2-1/2" or "*"
  bool operator==(const PositionRow&) const = default;
};

}  // namespace morvex::database
