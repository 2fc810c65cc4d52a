#pragma once
// Move-path enumeration ("perft"): the number of leaf positions `depth`
// plies below a position. The standard correctness check of a move
// generator, and its speed benchmark.

#include <cstdint>

#include "chess/position.h"

namespace morvex::chess {

// Leaves at `depth` (1 for depth 0). The last ply is counted, not played.
std::uint64_t perft(const Position& position, int depth);

}  // namespace morvex::chess
