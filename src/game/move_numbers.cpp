/*
 * Converts between a position's move counter and a half-move count, and prints move numbers from
 * that count.
 */
#include "game/move_numbers.h"

namespace morvex::game {

std::uint64_t numbering_ply(const chess::Position& position) {
  const std::uint64_t number = position.fullmove_number == 0 ? 1 : position.fullmove_number;
  // Move 30 with Black to play gives 2 * 29 + 1 = 59, which full_move_number turns back into 30.
  return 2 * (number - 1) + (position.side_to_move() == chess::Color::Black ? 1 : 0);
}

std::uint64_t numbering_ply_of_start(std::string_view fen) {
  auto position = chess::Position::from_fen(fen);
  return position ? numbering_ply(*position) : 0;
}

std::uint64_t numbering_ply_of_start(const std::optional<std::string>& fen) {
  return fen ? numbering_ply_of_start(std::string_view(*fen)) : 0;
}

std::string move_number_label(std::uint64_t ply) {
  return std::to_string(full_move_number(ply)) + (is_black_ply(ply) ? "..." : ".");
}

}  // namespace morvex::game
