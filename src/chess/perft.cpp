/*
 * Counts leaves by recursing on a copy of the position for each move, so nothing has to be taken
 * back.
 */
#include "chess/perft.h"

namespace morvex::chess {

std::uint64_t perft(const Position& position, int depth) {
  if (depth <= 0) return 1;
  if (depth == 1) return position.count_legal();
  MoveList moves;
  position.generate_legal(moves);
  std::uint64_t nodes = 0;
  for (const Move move : moves) {
    Position next = position;
    next.play(move);
    nodes += perft(next, depth - 1);
  }
  return nodes;
}

}  // namespace morvex::chess
