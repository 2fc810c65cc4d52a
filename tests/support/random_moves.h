#pragma once
// Games of random legal moves for tests that need many different positions
// (every game a seed gives is the same on every run).

#include <random>
#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/san.h"

namespace morvex::testing {

// Up to `plies` legal moves in SAN from the standard start; fewer when the
// game ends first.
inline std::vector<std::string> random_moves(std::uint32_t seed, int plies) {
  std::mt19937 random(seed);
  std::vector<std::string> moves;
  chess::Position position = chess::Position::starting();
  for (int ply = 0; ply < plies; ++ply) {
    const auto legal = position.legal_moves();
    if (legal.empty()) break;
    const auto& move = legal[random() % legal.size()];
    moves.push_back(chess::move_to_san(position, move));
    position = position.apply_move(move);
  }
  return moves;
}

// The position after the first `count` moves (all of them by default).
inline chess::Position position_after(const std::vector<std::string>& moves, std::size_t count = SIZE_MAX) {
  chess::Position position = chess::Position::starting();
  for (std::size_t i = 0; i < moves.size() && i < count; ++i) {
    auto move = chess::parse_san(position, moves[i]);
    if (!move) break;
    position = position.apply_move(*move);
  }
  return position;
}

}  // namespace morvex::testing
